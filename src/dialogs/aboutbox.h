#pragma once

#include <QDialog>
#include <QString>

class AppContext;
class QLabel;
class TAdvSmoothButton;
class TClickLabel;

// The about box: the product's name and version, and links to the maker's web site and mail.
class TAboutbox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutbox(AppContext& ctx, QWidget* parent = nullptr);

    TClickLabel* Image1;
    QLabel* ProductName;
    QLabel* Version;
    TClickLabel* Label1; // web address
    TClickLabel* Label2; // mail address
    TAdvSmoothButton* AdvSmoothButton1;

    QString webAddress() const { return m_web; }
    QString mailAddress() const { return m_mail; }

    void applyTranslations();

private:
    void Image1Click();
    void Label2Click();

    AppContext& m_ctx;
    QString m_web;
    QString m_mail;
};
