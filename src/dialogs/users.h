#pragma once

#include "platform/db/dataset.h"

#include "dialogs/dialogstyle.h"

#include <QDialog>
#include <QStringList>

class AppContext;
class QTableView;
class TAdvSmoothButton;
class TDBNavigator;
class TFieldEditor;
namespace db {
class DatasetModel;
}

// The window in which table Users, the people who may log in, is maintained: a grid of the
// users, a field editor panel over the current one and a navigator. The password is never shown
// in the grid and only masked in the panel.
class TUsers : public TFormDialog {
    Q_OBJECT
public:
    explicit TUsers(AppContext& ctx, QWidget* parent = nullptr);
    ~TUsers() override;

    static const QString UsersSql;
    // The fields of the users query as the window shows them.
    static QList<db::FieldDef> usersFields();

    void FormShow() override;
    void FormClose() override;
    void DBNavigator1BtnInsert();
    void AdvSmoothButton1Click();
    void AdvSmoothButton2Click();
    void ClientDataSet1AfterOpen();
    void ClientDataSet1NewRecord();
    void applyTranslations();

    // The brush of a grid row; record numbers count from 1.
    static QColor rowBackground(int recordNumber, bool selected);

    QStringList UserTypes;

    db::Query ClientDataSet1;
    db::DatasetModel* DataSource1;
    QTableView* DBGrid1;
    TFieldEditor* FieldEditor1;
    TDBNavigator* DBNavigator1;
    QWidget* Panel1;
    TAdvSmoothButton* AdvSmoothButton1; // "Setează"
    TAdvSmoothButton* AdvSmoothButton2; // "Renunţă"

private:
    void selectCurrentRow();
    void applyColumnWidths();

    AppContext& m_ctx;
};
