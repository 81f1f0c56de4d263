#pragma once

#include <QDialog>
#include <QString>

class AppContext;
class QLabel;
class QLineEdit;
class TAdvSmoothButton;

// The login dialog: takes a user name and a password and checks nothing itself. The caller sets
// the caption, shows it modally and then reads LoginOk, LoginName and LoginPassword.
class TParola : public QDialog {
    Q_OBJECT
public:
    explicit TParola(AppContext& ctx, QWidget* parent = nullptr);

    bool LoginOk = false;
    QString LoginName;
    QString LoginPassword;

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    TAdvSmoothButton* AdvSmoothButton1;
    TAdvSmoothButton* AdvSmoothButton2;

    void applyTranslations();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AdvSmoothButton1Click();
    void AdvSmoothButton2Click();

    AppContext& m_ctx;
};
