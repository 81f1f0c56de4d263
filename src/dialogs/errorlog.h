#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class AppContext;
class QPlainTextEdit;
class TAdvSmoothButton;

// The events window: the lines the intake reports during this run, oldest first. It keeps the
// newest lines only: once it holds TrimAt lines it drops the oldest down to KeepLines.
class TErrorLog : public QDialog {
    Q_OBJECT
public:
    static constexpr int TrimAt = 250;
    static constexpr int KeepLines = 200;

    explicit TErrorLog(QWidget* parent = nullptr);
    // A log of the program: its texts come from the program's translations.
    explicit TErrorLog(AppContext& ctx, QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;
    TAdvSmoothButton* AdvSmoothButton1;
    TAdvSmoothButton* AdvSmoothButton2;

    // Appends "[yyyy-MM-dd hh:mm:ss] = " and the text as the last line.
    void Evenimente(const QString& text);
    int lineCount() const;
    QStringList lines() const;

    void applyTranslations();

private:
    void Memo1Change();
    void AdvSmoothButton1Click();

    AppContext* m_ctx = nullptr;
    bool m_trimming = false;
};
