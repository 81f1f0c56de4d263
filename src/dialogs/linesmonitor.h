#pragma once

#include "platform/db/dataset.h"

#include "dialogs/dialogstyle.h"

#include <QDialog>

#include <functional>
#include <optional>

class AppContext;
class QAction;
class QTableView;
class QTabWidget;
class TAdaugaline;
namespace db {
class DatasetModel;
}

// The clipboard form of table Lines: one line per row, CR LF after each, five fields separated
// by TAB: name, number, device, slot, trunk ("True" / "False").
namespace linesclip {

// The lines of a clipboard text; a line break after the last line does not start another.
QStringList splitLines(const QString& text);
// The values of C0 .. C4 read from one line; an invalid value leaves its field empty. No value
// when the device or slot is not a decimal integer or the trunk is neither a leading part of
// "True" nor of "False".
std::optional<QVariantList> parseLine(const QString& line);
// The line of the current row of a dataset with the fields C0 .. C4.
QString exportLine(const db::Dataset& ds);

} // namespace linesclip

// The window in which table Lines, the recorded lines, is maintained.
class TLinesMonitor : public TFormDialog {
    Q_OBJECT
public:
    explicit TLinesMonitor(AppContext& ctx, QWidget* parent = nullptr);
    ~TLinesMonitor() override;

    static const QString LinesSql;

    // The line key of a row, the form of the entries of MonitoredLines: "|T101|", "|E23|".
    static QString lineKey(bool trunk, const QString& number);

    TAdaugaline* lineDialog() const { return m_dialog; }

    // The questions and the line dialog's modal show; tests replace them.
    std::function<bool(const QString& text)> confirm;
    std::function<int(TAdaugaline& dialog)> execLineDialog;
    // Shows a message; a message box unless a test replaces it.
    std::function<void(const QString& text)> warn;

    void FormShow() override;
    void FormClose() override;
    void ClientDataSet1AfterOpen();
    void applyTranslations();

    // The brush of a grid cell (row and column of the grid).
    QColor cellBackground(int row, int column, bool selected);

    db::Query ClientDataSet1;
    db::Query ClientDataSet2;
    db::Table Table1;
    db::DatasetModel* DataSource1;
    QTableView* DBGrid1;
    QTabWidget* AdvToolBarPager1;
    QWidget* AdvPage1;
    QAction* Action1; // add
    QAction* Action2; // edit
    QAction* Action3; // delete
    QAction* Action4; // close
    QAction* Action5; // import
    QAction* Action6; // export
    QAction* Action7; // delete all

public slots:
    void Action1Execute();
    void Action2Execute();
    void Action3Execute();
    void Action4Execute();
    void Action5Execute();
    void Action6Execute();
    void Action7Execute();
    void DBGrid1DblClick();
    void DBGrid1TitleClick(int column);

private:
    // Shows the line dialog, which posts the row in insert or edit mode, and cancels the row when
    // the dialog ends without it.
    void finishRow();
    void selectCurrentRow();

    AppContext& m_ctx;
    TAdaugaline* m_dialog;
};
