/*
 * The program's main window. It builds its commands, timers, ribbon, menus, status bar, call grid
 * and notification icon, ties the option getters and the exchange link to them, and starts a
 * single-instance server that can bring the window forward. The shared context reaches the window
 * through two callbacks, set in the constructor and cleared in the destructor. Closing goes
 * through FormCloseQuery, which can turn a close into a hide or ask for a password, and then
 * through FormClose, which stops the timers and closes the link and datasets. Minimising and
 * restoring pass through the notification area when closing there is on and an icon is shown.
 */
#include "mainwindow/dispecerat.h"

#include "core/appcontext.h"
#include "core/appdublu.h"
#include "core/intake.h"
#include "core/logging.h"
#include "core/recorderscan.h"
#include "core/recordingstore.h"
#include "core/smdrintake.h"
#include "core/smdrlink.h"
#include "core/users.h"
#include "dialogs/aboutbox.h"
#include "dialogs/errorlog.h"
#include "dialogs/icons.h"
#include "dialogs/linesmonitor.h"
#include "dialogs/optiuni.h"
#include "dialogs/parola.h"
#include "dialogs/translate.h"
#include "dialogs/users.h"
#include "mainwindow/forms.h"
#include "mainwindow/ribbon.h"
#include "platform/db/datasetmodel.h"
#include "platform/formats/formats.h"
#include "platform/shell/shell.h"
#include "platform/socket/wsocket.h"
#include "platform/timers/timers.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Placed only between two groups of a ribbon page, never before the first group.
QFrame* groupSeparator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

TDispecerat::TDispecerat(AppContext& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("TDispecerat"));
    setWindowTitle(QStringLiteral("Linvaro"));
    setWindowIcon(icons::icon(QStringLiteral("app")));
    // Restored from maximised, the window sits centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For example, a free area of 1920 x 1040 gives a 1632 x 884 window.
        resize(area.size() * 0.85);
        move(area.center() - rect().center());
    }
    // The window is maximised only after its normal geometry is set, so that geometry is the one a
    // restore returns to.
    setWindowState(Qt::WindowMaximized);
    // Both callbacks are cleared in the destructor, so the context calls nothing on a window that
    // is gone.
    m_ctx.Evenimente = [this](const QString& text) { Evenimente(text); };
    m_ctx.applyGridSettings = [this] { applyGridSettings(); };
    // The icons are the program's own, so they do not wait for the databases.
    RecordingIcon = icons::icon(QStringLiteral("recording"));
    PlayingIcon = icons::icon(QStringLiteral("playing"));

    // The steps run in this order because each uses what an earlier one made: the ribbon and menus
    // hold the actions, the menu button sits in the ribbon's corner, the tray uses the tray menu,
    // and the link takes TMVerifica.
    createCommands();
    createTimers();
    createRibbon();
    createMenus();
    createStatusBar();
    createGrid();
    createTray();
    connectOptions();
    connectLink();
    connectIntake();
    connectViews();
    connectPlayback();

    AppDubluServer1 = new TAppDubluServer(this);
    AppDubluServer1->setObjectName(QStringLiteral("AppDubluServer1"));
    AppDubluServer1->IDApp = QStringLiteral("Linvaro");
    AppDubluServer1->NumeApp = QStringLiteral("Server");
    // A window still being created comes up by itself once it is ready.
    connect(AppDubluServer1, &TAppDubluServer::comeToFront, this, [this] {
        if (Forms.Dispecerat == this)
            Action6Execute();
    });

    // The ribbon goes on top, and the grid's place takes the rest of the height below it.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(AdvToolBarPager1);
    // The grid's place stays under the ribbon while nobody is logged in and the grid is hidden.
    auto* gridPlace = new QWidget(central);
    auto* gridLayout = new QVBoxLayout(gridPlace);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    // One notice sits above the grid and one below it; both start hidden and can be selected so
    // their text can be copied.
    GuardNotice = new QLabel(gridPlace);
    GuardNotice->setObjectName(QStringLiteral("GuardNotice"));
    GuardNotice->setWordWrap(true);
    GuardNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    GuardNotice->hide();
    gridLayout->addWidget(GuardNotice);
    gridLayout->addWidget(DBGrid1);
    StartupNotice = new QLabel(gridPlace);
    StartupNotice->setObjectName(QStringLiteral("StartupNotice"));
    StartupNotice->setWordWrap(true);
    StartupNotice->setAlignment(Qt::AlignCenter);
    StartupNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StartupNotice->hide();
    gridLayout->addWidget(StartupNotice);
    // Stretch 1 gives the grid's place all the height that the fixed-height ribbon leaves.
    layout->addWidget(gridPlace, 1);
    setCentralWidget(central);

    // The clock runs from the moment the window exists, through the single-instance wait.
    Timer2->start();
    // This runs once the widgets, the actions and the running clock exist.
    FormCreate();
    // A zero timer fires once the message loop has dealt with everything pending: the first
    // idle moment, which releases the start-up step.
    QTimer::singleShot(0, this, [this] { m_ctx.state.IdleSeen = true; });
}

TDispecerat::~TDispecerat() {
    // The dispatcher reads the link's pending lines: it goes first.
    intakeDispatcher.reset();
    // The link may still report while its connection closes; the status bar must be there.
    delete link;
    m_ctx.Evenimente = nullptr;
    m_ctx.applyGridSettings = nullptr;
    // The grid's dataset is closed last, after the dispatcher and the link are gone.
    m_ctx.storage.ClientDataSet1.close();
}

// ------------------------------------------------------------------ construction

void TDispecerat::createCommands() {
    // Each action is parented to the window and starts with the given enabled state. Of these,
    // only Action1, Action3, Action6, Action7 and Action14 start enabled.
    const auto make = [this](const char* name, const QString& caption, const char* icon, bool enabled) {
        auto* a = new QAction(icons::icon(QLatin1String(icon)), caption, this);
        a->setObjectName(QLatin1String(name));
        a->setEnabled(enabled);
        return a;
    };
    Action1 = make("Action1", QStringLiteral("Deschide"), "login", true);
    Action2 = make("Action2", QStringLiteral("Închide"), "logout", false);
    Action3 = make("Action3", QStringLiteral("Ieşire"), "exit", true);
    Action4 = make("Action4", QStringLiteral("Linii înregistrare"), "lines", false);
    Action5 = make("Action5", QStringLiteral("Redare"), "play", false);
    Action6 = make("Action6", QStringLiteral("Arată"), "show", true);
    Action7 = make("Action7", QStringLiteral("Ascunde"), "hide", true);
    Action9 = make("Action9", QStringLiteral("Stop"), "stop", false);
    Action10 = make("Action10", QStringLiteral("Înainte"), "forward", false);
    Action11 = make("Action11", QStringLiteral("Înapoi"), "back", false);
    Action12 = make("Action12", QStringLiteral("Utilizatori"), "users", false);
    Action13 = make("Action13", QStringLiteral("Opţiuni"), "options", false);
    Action14 = make("Action14", QStringLiteral("Despre"), "about", true);
    Action15 = make("Action15", QStringLiteral("Salvează"), "save", false);
    Action16 = make("Action16", QStringLiteral("Filtrare"), "filter", false);
    Action17 = make("Action17", QStringLiteral("La început"), "start", false);
    Action18 = make("Action18", QStringLiteral("La sfârşit"), "end", false);
    Action19 = make("Action19", QStringLiteral("Pauză"), "pause", false);
    Action20 = make("Action20", QStringLiteral("Volum +"), "volup", false);
    Action21 = make("Action21", QStringLiteral("Volum -"), "voldown", false);
    Action22 = make("Action22", QStringLiteral("Monitor"), "monitor", false);
    Action23 = make("Action23", QStringLiteral("Personalizare limbă"), "language", false);
    Action24 = make("Action24", QStringLiteral("Exportă"), "export", false);
    Action25 = make("Action25", QStringLiteral("Evenimente"), "events", false);
    // Action16 and Action22 each sit on two ribbon groups and in menus. Since each is one QAction,
    // every button and menu entry shows the same checked state. Action22 starts checked.
    Action16->setCheckable(true);
    Action22->setCheckable(true);
    Action22->setChecked(true);

    connect(Action1, &QAction::triggered, this, &TDispecerat::Action1Execute);
    connect(Action2, &QAction::triggered, this, &TDispecerat::Action2Execute);
    connect(Action3, &QAction::triggered, this, &TDispecerat::Action3Execute);
    connect(Action6, &QAction::triggered, this, &TDispecerat::Action6Execute);
    connect(Action7, &QAction::triggered, this, &TDispecerat::Action7Execute);
    connect(Action4, &QAction::triggered, this, &TDispecerat::Action4Execute);
    connect(Action12, &QAction::triggered, this, &TDispecerat::Action12Execute);
    connect(Action13, &QAction::triggered, this, &TDispecerat::Action13Execute);
    // These dialogs are read from Forms when the command is triggered; showModal does nothing for
    // a null one.
    connect(Action14, &QAction::triggered, this, [this] { showModal(Forms.Aboutbox); });
    connect(Action25, &QAction::triggered, this, [this] { showModal(Forms.ErrorLog); });
    connect(Action23, &QAction::triggered, this, [this] { showModal(Forms.Translate); });
}

void TDispecerat::createTimers() {
    // Each timer is parented to the window and gets its interval in ms through timerInterval. None
    // of them is started here.
    const auto make = [this](const char* name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(timerInterval(ms));
        return t;
    };
    Timer2 = make("Timer2", 100);
    TMStart = make("TMStart", 100);
    Timer3 = make("Timer3", 100);
    TMVerifica = make("TMVerifica", 30000);
    TMCautaMes = make("TMCautaMes", 30000);
    TMDurata = make("TMDurata", 1000);
    StartRetry = make("StartRetry", 30000);
    // Single-shot, and it runs the same handler as TMStart.
    StartRetry->setSingleShot(true);
    connect(StartRetry, &QTimer::timeout, this, &TDispecerat::TMStartTimer);
    connect(Timer2, &QTimer::timeout, this, &TDispecerat::Timer2Timer);
    connect(TMStart, &QTimer::timeout, this, &TDispecerat::TMStartTimer);
    connect(Timer3, &QTimer::timeout, this, &TDispecerat::Timer3Timer);
}

void TDispecerat::createRibbon() {
    // The tab widget stands for the ribbon: each tab is a page of command groups, and its height
    // is fixed.
    AdvToolBarPager1 = new QTabWidget(this);
    AdvToolBarPager1->setObjectName(QStringLiteral("AdvToolBarPager1"));
    AdvToolBarPager1->setDocumentMode(true);
    AdvToolBarPager1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    AdvToolBarPager1->setStyleSheet(QStringLiteral(
        "QTabWidget#AdvToolBarPager1 > QStackedWidget > QWidget {"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8fd, stop:1 #d7e4f4); }"
        "QLabel#RibbonGroupCaption { color: #3b5a82; }"));

    // Each group is moved into the page. A separator goes between groups, and the stretch at the
    // end keeps the groups at the left. Tabs appear in the order the pages are made.
    const auto page = [this](const char* name, const QString& caption,
                             std::initializer_list<RibbonGroup*> groups) {
        auto* w = new QWidget;
        w->setObjectName(QLatin1String(name));
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(4, 2, 4, 2);
        row->setSpacing(4);
        bool first = true;
        for (RibbonGroup* g : groups) {
            if (!first)
                row->addWidget(groupSeparator(w));
            first = false;
            g->setParent(w);
            row->addWidget(g);
        }
        row->addStretch(1);
        AdvToolBarPager1->addTab(w, caption);
        return w;
    };
    // Each action becomes a command of the group, in the order given.
    const auto group = [](const char* name, const QString& caption, std::initializer_list<QAction*> actions) {
        auto* g = new RibbonGroup;
        g->setObjectName(QLatin1String(name));
        g->setCaption(caption);
        for (QAction* a : actions)
            g->addCommand(a);
        return g;
    };

    AdvToolBar1 = group("AdvToolBar1", QStringLiteral("Autentificare"), {Action1, Action2, Action3});
    AdvToolBar2 = group("AdvToolBar2", QStringLiteral("Afişare"), {Action16, Action22});
    AdvToolBar3 =
        group("AdvToolBar3", QString(), {Action5, Action19, Action9, Action17, Action11, Action10, Action18});
    AdvToolBar4 = group("AdvToolBar4", QString(), {Action20, Action21, Action15, Action24});
    // Holds the same two actions as AdvToolBar2, so the display commands are on both the first and
    // the second page.
    AdvToolBar5 = group("AdvToolBar5", QStringLiteral("Afişare"), {Action16, Action22});
    AdvToolBar6 = group("AdvToolBar6", QString(), {Action4, Action13, Action25, Action23, Action12});
    AdvToolBar7 = group("AdvToolBar7", QString(), {Action14});
    // Names the group's tool button whose default action is a; if there is no such button, nothing
    // is named.
    const auto nameButton = [](RibbonGroup* g, QAction* a, const char* name) {
        for (QToolButton* b : g->findChildren<QToolButton*>())
            if (b->defaultAction() == a)
                b->setObjectName(QLatin1String(name));
    };
    nameButton(AdvToolBar2, Action22, "AdvGlowButton3");
    nameButton(AdvToolBar2, Action16, "AdvGlowButton40");
    nameButton(AdvToolBar5, Action22, "AdvGlowButton15");
    nameButton(AdvToolBar5, Action16, "AdvGlowButton16");

    // The pages are made after their groups, which they take over.
    RibbonPage1 = page("RibbonPage1", QStringLiteral("Autentificare"), {AdvToolBar1, AdvToolBar2});
    RibbonPage2 =
        page("RibbonPage2", QStringLiteral("Fişiere audio"), {AdvToolBar3, AdvToolBar4, AdvToolBar5});
    RibbonPage3 = page("RibbonPage3", QStringLiteral("Setări"), {AdvToolBar6});
    RibbonPage4 = page("RibbonPage4", QStringLiteral("Despre"), {AdvToolBar7});
}

void TDispecerat::createMenus() {
    // The application menu, opened from the ribbon's top-left button.
    AdvPreviewMenu1 = new QMenu(this);
    AdvPreviewMenu1->setObjectName(QStringLiteral("AdvPreviewMenu1"));
    AudioFilesMenu = new QMenu(QStringLiteral("Fişiere audio"), AdvPreviewMenu1);
    AudioFilesMenu->setObjectName(QStringLiteral("AudioFilesMenu"));
    AudioFilesMenu->setIcon(icons::icon(QStringLiteral("play")));
    AudioFilesMenu->addActions({Action5, Action19, Action9, Action17, Action11, Action10, Action18});
    AudioFilesMenu->addSeparator();
    AudioFilesMenu->addActions({Action20, Action21});
    AudioFilesMenu->addSeparator();
    AudioFilesMenu->addActions({Action15, Action24});

    AdvPreviewMenu1->addActions({Action1, Action2});
    AdvPreviewMenu1->addSeparator();
    AdvPreviewMenu1->addMenu(AudioFilesMenu);
    AdvPreviewMenu1->addActions({Action16, Action22});
    AdvPreviewMenu1->addSeparator();
    AdvPreviewMenu1->addActions({Action4, Action13, Action23, Action12});
    AdvPreviewMenu1->addSeparator();
    AdvPreviewMenu1->addAction(Action14);
    AdvPreviewMenu1->addSeparator();
    // The two buttons at the foot of the application menu.
    auto* foot = new QWidget(AdvPreviewMenu1);
    auto* footRow = new QHBoxLayout(foot);
    footRow->setContentsMargins(4, 2, 4, 2);
    footRow->addStretch(1);
    // A click inside a widget action does not close the menu by itself, so each foot button closes
    // it.
    for (QAction* a : {Action3, Action7}) {
        auto* b = new QToolButton(foot);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        connect(b, &QToolButton::triggered, AdvPreviewMenu1, &QMenu::close);
        footRow->addWidget(b);
    }
    auto* footAction = new QWidgetAction(AdvPreviewMenu1);
    footAction->setDefaultWidget(foot);
    AdvPreviewMenu1->addAction(footAction);

    // InstantPopup opens the menu on the first click, with no separate arrow.
    AppMenuButton = new QToolButton(this);
    AppMenuButton->setObjectName(QStringLiteral("AppMenuButton"));
    AppMenuButton->setIcon(icons::icon(QStringLiteral("app")));
    AppMenuButton->setIconSize(QSize(22, 22));
    AppMenuButton->setAutoRaise(true);
    AppMenuButton->setPopupMode(QToolButton::InstantPopup);
    AppMenuButton->setMenu(AdvPreviewMenu1);
    AdvToolBarPager1->setCornerWidget(AppMenuButton, Qt::TopLeftCorner);

    // The grid's context menu, opened at the clicked cell.
    AdvPopupMenu1 = new QMenu(this);
    AdvPopupMenu1->setObjectName(QStringLiteral("AdvPopupMenu1"));
    AdvPopupMenu1->addActions(
        {Action5, Action19, Action9, Action17, Action11, Action10, Action18, Action15, Action16, Action22});

    // The notification icon's menu.
    AdvPopupMenu2 = new QMenu(this);
    AdvPopupMenu2->setObjectName(QStringLiteral("AdvPopupMenu2"));
    AdvPopupMenu2->addActions({Action6, Action7, Action14});
    AdvPopupMenu2->addSeparator();
    AdvPopupMenu2->addAction(Action3);
}

void TDispecerat::createStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // The panels, from the left: date, time, user and the link's state.
    const struct {
        int width;
        Qt::Alignment alignment;
        const char* text;
    } panels[4] = {{120, Qt::AlignCenter, "Data:"},
                   {100, Qt::AlignCenter, "Ora:"},
                   {300, Qt::AlignCenter, "Utilizator:"},
                   {50, Qt::AlignLeft | Qt::AlignVCenter, "Stare:"}};
    for (int i = 0; i < 4; ++i) {
        // Timer2Timer overwrites the captions of panels 0 and 1 with the date and the time.
        auto* label = new QLabel(QString::fromUtf8(panels[i].text), StatusBar1);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setAlignment(panels[i].alignment);
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        label->setMinimumWidth(panels[i].width);
        // The first three panels keep a fixed width; the fourth stretches over the rest of the bar
        // and is never narrower than 50 px.
        if (i < 3)
            label->setFixedWidth(panels[i].width);
        StatusBar1->addWidget(label, i == 3 ? 1 : 0);
        // The panels are kept by index so that panelText and setPanelText can reach them.
        m_panels[size_t(i)] = label;
    }
    setStatusBar(StatusBar1);
}

QString TDispecerat::panelText(int panel) const {
    // Any index outside 0..3 gives an empty string.
    return panel >= 0 && panel < 4 ? m_panels[size_t(panel)]->text() : QString();
}

// The link's panel takes what is left of the window's width, which may be too little for a paused
// link's reason: its tooltip holds the whole text.
void TDispecerat::setPanelText(int panel, const QString& text) {
    if (panel < 0 || panel >= 4)
        return;
    m_panels[size_t(panel)]->setText(text);
    // Only the link's panel gets a tooltip.
    if (panel == 3)
        m_panels[size_t(panel)]->setToolTip(text);
}

void TDispecerat::createGrid() {
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    gridModel = new db::DatasetModel(this);
    // Through the model, the grid shows ClientDataSet1 of the shared storage.
    gridModel->setDataset(&m_ctx.storage.ClientDataSet1);
    DBGrid1->setModel(gridModel);
    // The grid is read-only, selects one cell at a time and shows no row numbers at the side.
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->horizontalHeader()->setHighlightSections(false);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(15);
    DBGrid1->setFont(font);
    QPalette p = DBGrid1->palette();
    p.setColor(QPalette::Base, QColor(0xDB, 0xE9, 0xF9));
    p.setColor(QPalette::Text, QColor(0x00, 0x00, 0x80));
    DBGrid1->setPalette(p);
    DBGrid1->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: #99b8db; color: navy; font-weight: bold;"
                       " border: 1px solid #7f9cc0; padding: 2px 4px; }"));
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The click position is in viewport coordinates, so it is mapped to the screen before the menu
    // opens.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { AdvPopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos)); });
    // Every re-read of the query rebuilds the columns, so the widths are applied again.
    connect(gridModel, &QAbstractItemModel::modelReset, this, &TDispecerat::applyColumnWidths);
    // The grid starts disabled and hidden.
    DBGrid1->setEnabled(false);
    DBGrid1->setVisible(false);
}

void TDispecerat::createTray() {
    TrayIcon1 = new QSystemTrayIcon(icons::icon(QStringLiteral("app")), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Linvaro"));
    TrayIcon1->setContextMenu(AdvPopupMenu2);
    // Only a double click restores the window; other activations do nothing here.
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            TrayIcon1DblClick();
    });
    // Without a notification area (a bare X server, the offscreen platform) there is no icon.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon1->show();
}

// The options dialog is created after the main window, so each getter finds it when it reads.
void TDispecerat::connectOptions() {
    // Each getter answers false or an empty string while Forms.Optiuni does not exist.
    liveOptions.CloseWithPass = [] { return Forms.Optiuni && Forms.Optiuni->closeWithPassword(); };
    liveOptions.CloseInTray = [] { return Forms.Optiuni && Forms.Optiuni->closeInTray(); };
    liveOptions.StartInTray = [] { return Forms.Optiuni && Forms.Optiuni->startInTray(); };
    liveOptions.ColorsDisplay = [] { return Forms.Optiuni && Forms.Optiuni->colorsDisplay(); };
    liveOptions.KavroHost = [] { return Forms.Optiuni ? Forms.Optiuni->kavroHost() : QString(); };
    liveOptions.KavroPort = [] { return Forms.Optiuni ? Forms.Optiuni->kavroPort() : QString(); };
}

void TDispecerat::connectLink() {
    link = new SmdrLink(this);
    link->setObjectName(QStringLiteral("SmdrLink"));
    // The link reads its host, port and texts through these getters each time it needs them, so a
    // change of options or language reaches it without new wiring.
    link->HostText = [this] { return liveOptions.kavroHost(); };
    link->PortText = [this] { return liveOptions.kavroPort(); };
    // The connected and not-connected texts are entries 2 and 3 of the shared message texts.
    link->ConnectedText = [this] { return m_ctx.state.MessageText[2]; };
    link->NotConnectedText = [this] { return m_ctx.state.MessageText[3]; };
    link->PausedText = [this] { return GetTranslation(QStringLiteral("ID0213")); };
    // The link's state goes to the fourth panel.
    link->ShowStatus = [this](const QString& text) { setPanelText(3, text); };
    link->TMVerifica = TMVerifica;
    // Told after the step that caused it, when the texts can be read again.
    link->OnDiskNotice = [this](DiskNotice notice, int error) {
        // Deferred through a zero timer to the next pass of the message loop.
        QTimer::singleShot(0, this, [this, notice, error] {
            intake::event(m_ctx, intake::diskNoticeText(m_ctx, notice, error));
        });
    };
}

// ------------------------------------------------------------------ life cycle

void TDispecerat::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // TMStart starts again at every show, and also at every activation, unless it is already
    // running.
    if (!TMStart->isActive())
        TMStart->start();
}

void TDispecerat::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !TMStart->isActive())
        TMStart->start();
    else if (event->type() == QEvent::WindowStateChange && isMinimized())
        ApplicationEvents1Minimize();
}

// With closing to the notification area on, a minimised window leaves the taskbar and only the
// icon is left; without an icon to come back through it stays on the taskbar. The hide waits for
// the minimise to finish, and is dropped when the window was restored in the meantime.
void TDispecerat::ApplicationEvents1Minimize() {
    try {
        if (trayTakesWindow()) {
            // Each restore increases m_restores. A minimise that saved 5 finds 6 if the window
            // came back before the zero timer ran, and then leaves the window alone.
            const quint64 restores = m_restores;
            QTimer::singleShot(0, this, [this, restores] {
                if (restores == m_restores && isMinimized())
                    hideToTray();
            });
        }
    } catch (...) {
        // If this fails, no hide is scheduled and the window stays minimised.
        qCWarning(lcUi) << "Cannot hide the minimised window:" << currentErrorText();
    }
}

bool TDispecerat::trayTakesWindow() const {
    // Both must hold: with the option on but no icon shown, the window minimises normally.
    return liveOptions.closeInTray() && TrayIcon1->isVisible();
}

// The window leaves the screen and the taskbar at once, remembering whether it was maximised.
void TDispecerat::hideToTray() {
    // For example, maximised and minimised together give maximised; the active flag is dropped
    // too.
    m_trayState = windowState() & ~(Qt::WindowMinimized | Qt::WindowActive);
    m_inTray = true;
    hide();
}

void TDispecerat::Timer2Timer() {
    try {
        ParamStore::FormatDT();
        const QDateTime now = QDateTime::currentDateTime();
        const auto& text = m_ctx.state.MessageText;
        // Panel 0 gets MessageText[0], a space and the date; panel 1 gets the same with
        // MessageText[1] and the time.
        const QString a = text[0] + QLatin1Char(' ') + fmt::dateText(now.date());
        // Each label is written only when its text changes, not anew at every tick.
        if (panelText(0) != a)
            setPanelText(0, a);
        const QString b = text[1] + QLatin1Char(' ') + fmt::timeText(now.time());
        if (panelText(1) != b)
            setPanelText(1, b);
    } catch (...) {
        // After a failure the panels keep their last text.
        qCWarning(lcUi) << "Cannot show the date and time:" << currentErrorText();
    }
}

void TDispecerat::closeEvent(QCloseEvent* event) {
    // The close goes on only when the query agrees. The event is then accepted, and closed is
    // emitted after FormClose.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    emit closed();
}

bool TDispecerat::FormCloseQuery() {
    MainState& st = m_ctx.state;
    // A forced close skips both the tray and the password.
    if (st.ForceClose)
        return true;
    try {
        // With closing to the tray on, a close becomes a hide or a minimise, unless Action3 asked
        // to exit.
        if (liveOptions.closeInTray() && !st.ExitRequested) {
            Action7Execute();
            return false;
        }
        // When no password is asked for, the window closes.
        if (!liveOptions.closeWithPass())
            return true;
        TParola* dialog = Forms.Parola;
        // With no password dialog, the close is refused.
        if (!dialog)
            return false;
        dialog->setWindowTitle(GetTranslation(QStringLiteral("ID0002")));
        dialog->exec();
        // A cancelled dialog refuses the close.
        if (!dialog->LoginOk)
            return false;
        // Any user type may close; only a name and password that match a row do.
        return findUser(m_ctx.storage.QrUsers, dialog->LoginName, dialog->LoginPassword).has_value();
    } catch (...) {
        qCWarning(lcUi) << "The check before closing failed, the window closes:" << currentErrorText();
        // A failing lookup leaves the decision as it stood: the window closes.
        return true;
    }
}

// Nothing is taken in after this point; the SMDR lines not yet taken, those the system received
// for the link included, wait in their journal for the next start.
void TDispecerat::FormClose() {
    Storage& s = m_ctx.storage;
    // The timers stop first so that none fires while the link and datasets close.
    for (QTimer* t : {TMVerifica, TMCautaMes, link->Timer5})
        t->stop();
    try {
        link->CloseLink();
    } catch (...) {
        qCWarning(lcLink) << "Cannot close the connection to the exchange:" << currentErrorText();
    }
    // Each dataset closes in its own try, so one failure does not keep the others open.
    for (db::Dataset* ds : std::initializer_list<db::Dataset*>{&s.ClientDataSet1, &s.Tabel2, &s.Traducere}) {
        try {
            ds->close();
        } catch (...) {
            qCWarning(lcStorage) << "Cannot close a dataset at the end:" << currentErrorText();
        }
    }
}

void TDispecerat::Action3Execute() {
    // Set before close so that FormCloseQuery does not send the window to the tray.
    m_ctx.state.ExitRequested = true;
    close();
}

// Back from the notification area, the window takes the state it had when it went there.
void TDispecerat::restoreWindow() {
    // Cancels any hide still waiting from a minimise.
    ++m_restores;
    // Coming from the tray, the window takes the saved state, for example maximised; otherwise it
    // takes its present state without the minimised flag.
    const Qt::WindowStates state = m_inTray ? m_trayState : windowState() & ~Qt::WindowMinimized;
    m_inTray = false;
    setWindowState(state);
    show();
    raise();
    activateWindow();
}

void TDispecerat::Action6Execute() {
    try {
        restoreWindow();
    } catch (...) {
        qCWarning(lcUi) << "Cannot restore the window:" << currentErrorText();
    }
}

// With the notification area taking the window, the minimise ends with the window hidden: it is
// hidden directly, without a round trip through the window manager's minimised state.
void TDispecerat::Action7Execute() {
    try {
        if (trayTakesWindow())
            hideToTray();
        else
            showMinimized();
    } catch (...) {
        qCWarning(lcUi) << "Cannot minimise the window:" << currentErrorText();
    }
}

void TDispecerat::TrayIcon1DblClick() {
    try {
        restoreWindow();
    } catch (...) {
        qCWarning(lcUi) << "Cannot restore the window from the notification area:" << currentErrorText();
    }
}

void TDispecerat::RestartAplicatie(int ix) {
    try {
        // Set first so that the close that follows passes FormCloseQuery with no tray or password
        // step.
        m_ctx.state.ForceClose = true;
        // AppFolder is joined to "Start" as it is, so it must end with a separator. The launcher
        // gets "RESTART" and the countdown ix, and runs hidden.
        ShellOpen(m_ctx.storage.AppFolder + QStringLiteral("Start"),
                  {QStringLiteral("RESTART"), QString::number(ix)}, ShowCommand::Hidden);
        close();
    } catch (...) {
        qCWarning(lcUi) << "Cannot restart the program with a countdown of" << ix
                        << "s:" << currentErrorText();
    }
}

void TDispecerat::showModal(QWidget* dialog) {
    try {
        // Anything that is not a QDialog, null included, is ignored.
        if (auto* d = qobject_cast<QDialog*>(dialog))
            d->exec();
    } catch (...) {
        // The dialog's pointer is logged with the message.
        qCWarning(lcUi) << "Dialog" << dialog << "failed:" << currentErrorText();
    }
}

void TDispecerat::Evenimente(const QString& text) {
    // Messages are dropped while there is no event-log form.
    if (Forms.ErrorLog)
        Forms.ErrorLog->Evenimente(text);
}

void TDispecerat::Action4Execute() {
    showModal(Forms.LinesMonitor);
}

void TDispecerat::Action12Execute() {
    showModal(Forms.Users);
}

void TDispecerat::Action13Execute() {
    showModal(Forms.Optiuni);
}

// The options' "Setează": the grid takes the new widths and repaints with the new styles; its own
// font stays the one the start-up step gave it.
void TDispecerat::applyGridSettings() {
    // Only the widths change here; the grid's font is set by applyGridFont.
    applyColumnWidths();
}

// The grid's own font becomes a copy of style 1's; the rows grow or shrink with it.
void TDispecerat::applyGridFont() {
    DBGrid1->setFont(m_ctx.state.MessageStyle.font);
    // A row is the font's height plus 8 px: an 18 px font gives 26 px rows.
    DBGrid1->verticalHeader()->setDefaultSectionSize(QFontMetrics(DBGrid1->font()).height() + 8);
    // The widths depend on the font, so they follow it.
    applyColumnWidths();
}

// A column is as wide as its field's display width in average characters of the grid's font,
// and never narrower than its title.
void TDispecerat::applyColumnWidths() {
    try {
        const db::Query& q = m_ctx.storage.ClientDataSet1;
        const QFontMetrics data(DBGrid1->font());
        // The titles are drawn in bold.
        QFont titleFont = DBGrid1->horizontalHeader()->font();
        titleFont.setBold(true);
        const QFontMetrics title(titleFont);
        for (int c = 0; c < gridModel->columnCount(); ++c) {
            const int field = gridModel->fieldOfColumn(c);
            // A column with no field in the query's definitions keeps its width.
            if (field < 0 || field >= q.fieldDefs().size())
                continue;
            const db::FieldDef& f = q.fieldDefs().at(field);
            // For example, display width 10 with 7 px average characters gives 78; a title 80 px
            // wide gives 96, which wins.
            const int width =
                qMax(f.displayWidth * data.averageCharWidth() + 8, title.horizontalAdvance(f.label) + 16);
            DBGrid1->setColumnWidth(c, width);
        }
        // Repaints the cells after the widths change.
        DBGrid1->viewport()->update();
    } catch (...) {
        qCWarning(lcUi) << "Cannot set the column widths:" << currentErrorText();
    }
}
