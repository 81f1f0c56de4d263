#pragma once

#include "dialogs/translationsheet.h"
#include "platform/db/dataset.h"

#include "dialogs/dialogstyle.h"

#include <QDialog>
#include <QList>
#include <QPlainTextEdit>
#include <QStringList>

class AppContext;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;
class TAdvSmoothButton;
namespace db {
class DatasetModel;
}

// The memo of the texts of one id, one language per line, with a column of labels at its left
// that stay beside the lines they name while the memo scrolls.
class TDBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* parent = nullptr);

    // The column the labels live in.
    QWidget* gutter() const { return m_gutter; }
    void setGutterWidth(int width);
    int gutterWidth() const { return m_gutterWidth; }
    // The top of line k (from 0) in the column's coordinates, also for lines the memo does not
    // have yet, and the height of one line.
    int lineTop(int k) const;
    int lineHeight() const;

signals:
    // The lines moved: scrolled, added or removed.
    void linesMoved();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* m_gutter;
    int m_gutterWidth = 0;
};

// "Personalizare limbă": the texts of every translation id in every language, the interface
// language, the right-to-left settings, and the whole table to and from a spreadsheet through
// the clipboard.
class TTranslate : public TFormDialog {
    Q_OBJECT
public:
    explicit TTranslate(AppContext& ctx, QWidget* parent = nullptr);
    ~TTranslate() override;

    // Labels that do not name a language of the first row read "k. :".
    static constexpr int DesignLabels = 25;

    db::Table Tabel1;
    db::DatasetModel* DataSource1;
    QTableView* DBGrid1;
    TDBMemo* DBMemo1;
    // LB1 .. LB25, and one more for each line past the 25th that the first row or the memo has.
    QList<QLabel*> LB;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QCheckBox* CheckBox1; // "Right alignment"
    QCheckBox* CheckBox2; // "Force right to left"
    TAdvSmoothButton* AdvSmoothButton1;
    TAdvSmoothButton* AdvSmoothButton2;
    QAction* Action1; // "Importa"
    QAction* Action2; // "Exporta"
    QAction* Action3; // "Adauga"

    void FormShow() override;
    void FormClose() override;
    void applyTranslations();

signals:
    // The language or the alignment was saved: every window takes its texts again.
    void languageChanged();

public slots:
    void Action1Execute();
    void Action2Execute();
    void Action3Execute();
    void AdvSmoothButton1Click(); // "Salvează"
    void AdvSmoothButton2Click(); // "Renunţă"

private:
    // Replaces the whole table by the clipboard sheet.
    void Importa();
    // Appends the languages of the clipboard sheet to the ids that exist.
    void Adauga();
    // Posts the memo's pending change; false (the change dropped) when it could not be posted,
    // with the engine's text of the failure in reason when asked for.
    bool postMemo(QString* reason = nullptr);
    void memoEdited();
    void gridRowChanged(int row);
    // The grid on the table's current row and the memo showing its texts.
    void showCurrentRow();
    // The language list from row "ID0000" and the labels from the table's first row.
    void readLanguages();
    void placeLabels();

    AppContext& m_ctx;
    TranslationSheet m_sheet;
    QStringList m_firstRowLines;
    bool m_syncing = false;
};
