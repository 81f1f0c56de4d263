// The texts of the interface: every caption of every window comes from table Translate.

#include "core/appcontext.h"
#include "core/logging.h"
#include "dialogs/aboutbox.h"
#include "dialogs/adaugaline.h"
#include "dialogs/altesetari.h"
#include "dialogs/errorlog.h"
#include "dialogs/filtru.h"
#include "dialogs/linesmonitor.h"
#include "dialogs/optiuni.h"
#include "dialogs/parola.h"
#include "dialogs/restartapp.h"
#include "dialogs/translate.h"
#include "dialogs/users.h"
#include "mainwindow/dispecerat.h"
#include "mainwindow/forms.h"
#include "mainwindow/ribbon.h"
#include "platform/db/datasetmodel.h"
#include "platform/shell/shell.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>

namespace {

// Applies a window's own texts when the window exists.
template <typename Window> void translate(Window* window) {
    // Windows not created yet are skipped.
    if (window)
        window->applyTranslations();
}

QString id(int n) {
    // The number is zero-padded to four digits. For example, 7 gives "ID0007" and 134 gives
    // "ID0134".
    return QStringLiteral("ID%1").arg(n, 4, 10, QLatin1Char('0'));
}

} // namespace

QString TDispecerat::GetTranslation(const QString& sx) {
    return m_ctx.GetTranslation(sx);
}

QString TDispecerat::DreaptaStanga(const QString& sx) {
    return Translations::DreaptaStanga(sx);
}

// Every text is assigned whether or not it was found: a missing text empties its control.
void TDispecerat::SchimbaLimba() {
    AppContext& ctx = m_ctx;
    // The ribbon pager is hidden while its texts change. It is shown again even when a step
    // throws, since the showing comes after the catch.
    AdvToolBarPager1->setVisible(false);
    try {
        applyOwnTranslations();
        translate(Forms.ErrorLog);
        translate(Forms.Aboutbox);
        translate(Forms.Adaugaline);
        translate(Forms.Filtru);
        translate(Forms.LinesMonitor);
        translate(Forms.AlteSetari);
        translate(Forms.RestartApp);
        translate(Forms.Optiuni);
        translate(Forms.Parola);
        translate(Forms.Translate);
        translate(Forms.Users);
        // MessageText 0..29 take ID0129..ID0158, and 30..33 take ID0180..ID0183.
        for (int i = 0; i < 30; ++i)
            ctx.state.MessageText[size_t(i)] = GetTranslation(id(129 + i));
        for (int i = 0; i < 4; ++i)
            ctx.state.MessageText[size_t(30 + i)] = GetTranslation(id(180 + i));
        // A logged-in user's panel takes the new prefix at once.
        if (ctx.state.CurrentRights != QLatin1String("Fara drepturi"))
            showUserPanel();
    } catch (...) {
        // A throw stops the remaining steps: texts already assigned stay new and the rest keep
        // their old values.
        qCWarning(lcUi) << "Cannot change the language:" << currentErrorText();
    }
    AdvToolBarPager1->setVisible(true);
}

void TDispecerat::applyOwnTranslations() {
    // The text numbers do not follow the command numbers. Action12 takes ID0005, Action5 takes
    // ID0011, Action24 takes ID0134 and Action25 takes ID0179. No command here takes ID0010.
    const std::pair<QAction*, int> commands[] = {
        {Action1, 1},   {Action2, 2},   {Action3, 3},   {Action4, 4},   {Action12, 5},   {Action13, 6},
        {Action14, 7},  {Action6, 8},   {Action7, 9},   {Action5, 11},  {Action9, 12},   {Action10, 13},
        {Action11, 14}, {Action15, 15}, {Action16, 16}, {Action17, 17}, {Action18, 18},  {Action19, 19},
        {Action20, 20}, {Action21, 21}, {Action22, 22}, {Action23, 23}, {Action24, 134}, {Action25, 179}};
    for (const auto& [action, n] : commands)
        action->setText(GetTranslation(id(n)));

    // One text serves both the tray tooltip and the application title.
    const QString title = GetTranslation(id(24));
    TrayIcon1->setToolTip(title);
    SetApplicationTitle(title);

    // Tabs are found by page, not by position, so the pages can be reordered. ID0025, ID0026 and
    // ID0007 each also name a group, a menu or the "Despre" command.
    AdvToolBarPager1->setTabText(AdvToolBarPager1->indexOf(RibbonPage1), GetTranslation(id(25)));
    AdvToolBar1->setCaption(GetTranslation(id(25)));
    AdvToolBarPager1->setTabText(AdvToolBarPager1->indexOf(RibbonPage2), GetTranslation(id(26)));
    AudioFilesMenu->setTitle(GetTranslation(id(26)));
    AdvToolBarPager1->setTabText(AdvToolBarPager1->indexOf(RibbonPage3), GetTranslation(id(27)));
    AdvToolBar2->setCaption(GetTranslation(id(28)));
    AdvToolBar5->setCaption(GetTranslation(id(28)));
    AdvToolBarPager1->setTabText(AdvToolBarPager1->indexOf(RibbonPage4), GetTranslation(id(7)));

    db::Query& grid = m_ctx.storage.ClientDataSet1;
    QList<db::FieldDef>& fields = grid.fieldDefs();
    // Fields C1..C8 take the labels ID0029..ID0036; for example, C3 takes id(31). A field missing
    // from the dataset is skipped. Only C1..C7 follow the alignment setting, so C8 keeps its own.
    for (int i = 1; i <= 8; ++i) {
        const int index = grid.fieldIndex(QStringLiteral("C") + QString::number(i));
        if (index < 0)
            continue;
        fields[index].label = GetTranslation(id(28 + i));
        if (i <= 7)
            fields[index].alignment = m_ctx.state.RightAlignment ? Qt::AlignRight : Qt::AlignLeft;
    }
    // The header alignment is set again only while the dataset is open. The model then reloads so
    // the grid shows the new labels.
    if (grid.active())
        ClientDataSet1AfterOpen();
    gridModel->reload();

    setWindowTitle(GetTranslation(id(47)));
}

void TDispecerat::ClientDataSet1AfterOpen() {
    // The header follows the same left or right setting as the fields, and is always centred
    // vertically.
    DBGrid1->horizontalHeader()->setDefaultAlignment(
        (m_ctx.state.RightAlignment ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}
