/*
 * Tests the Registry store of keys holding integer or text values, and the desktop autostart entry
 * helpers. init sets LINVARO_REGISTRY before every test and data row, so each Registry built
 * without a file name uses that test's own store, and so do the child processes a test starts. The
 * same executable becomes the child when started with --child, which lets the tests check that
 * values persist across processes and that concurrent writers and claimers neither lose values nor
 * both win. The autostart test decodes the Exec line it finds itself and, where gio is installed,
 * launches the entry for real.
 */
#include "support.h"

#include "platform/registry/autostart.h"
#include "platform/registry/registry.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

// Key path used by every test and child; keysIgnoreCaseAndSeparators shows that other casings and
// separator spellings reach the same key.
const QString kKey = QStringLiteral("\\SOFTWARE\\VizUdir\\Linvaro");

// The test program doubles as the second process: "--child write <prefix> <count>" writes the
// integers <prefix>0.. under kKey, "--child read <name>" prints one or "none", "--child claim
// <name> <value>" claims the value and prints "written <n>" or "found <n>"; all use the store
// LINVARO_REGISTRY names.
int childMain(const QStringList& args) {
    // Every command opens the key with creation, so a child run against an empty store still has a
    // key to work in; exit code 1 means a Registry call failed, 2 an unknown command.
    Registry reg;
    if (!reg.openKey(kKey, true))
        return 1;
    if (args.value(0) == QLatin1String("write")) {
        // A missing or non-numeric count parses as 0, which writes nothing and still exits 0.
        const int count = args.value(2).toInt();
        for (int i = 0; i < count; ++i) {
            // For prefix "a" and count 3 this writes a0 = 0, a1 = 1 and a2 = 2; the first failed
            // write ends the child with exit code 1.
            if (!reg.writeInteger(args.value(1) + QString::number(i), static_cast<quint32>(i)))
                return 1;
        }
        return 0;
    }
    if (args.value(0) == QLatin1String("claim")) {
        quint32 data = 0;
        // The value to claim is the third argument read with toUInt; data receives either the
        // value written or the integer already present, so the printed number is always what the
        // store holds.
        switch (reg.claimInteger(args.value(1), args.value(2).toUInt(), data)) {
        case Registry::Claim::Written:
            std::printf("written %u", data);
            return 0;
        case Registry::Claim::FoundInteger:
            std::printf("found %u", data);
            return 0;
        // Failed and FoundText both print nothing and exit with 1, which the parent's exit-code
        // checks report as a failure.
        default:
            return 1;
        }
    }
    if (args.value(0) == QLatin1String("read")) {
        const auto v = reg.readInteger(args.value(1));
        // No newline is printed, so the parent can compare the whole output with the bare number,
        // as persistsAcrossInstancesAndProcesses does with "123456".
        std::fputs(v ? QByteArray::number(*v).constData() : "none", stdout);
        return 0;
    }
    return 2;
}

// The command line of an Exec value, decoded as the desktop entry format prescribes: the value
// escapes first, then quoting, then "%%".
QStringList decodeExec(const QString& value) {
    // First pass: \n, \t, \r and \s become their characters, any other escaped character stands
    // for itself (two backslashes give one), and a backslash at the very end is kept as it is.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar e = value[++i];
            text += e == QLatin1Char('n')   ? QChar('\n')
                    : e == QLatin1Char('t') ? QChar('\t')
                    : e == QLatin1Char('r') ? QChar('\r')
                    : e == QLatin1Char('s') ? QChar(' ')
                                            : e;
        } else {
            text += value[i];
        }
    }
    // Second pass splits on unquoted spaces; inside quotes a backslash takes the next character
    // literally, a quote toggles quoting and marks an argument as started, so "" yields an empty
    // argument, and "%%" yields "%" whether quoted or not.
    QStringList args;
    QString arg;
    bool quoted = false, inArg = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted && c == QLatin1Char('\\') && i + 1 < text.size()) {
            arg += text[++i];
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inArg = true;
        } else if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('%')) {
            arg += text[++i];
        } else if (c == QLatin1Char(' ') && !quoted) {
            // Runs of spaces add no empty arguments, because inArg stays false until a character
            // or a quote arrives.
            if (inArg)
                args << arg;
            arg.clear();
            inArg = false;
        } else {
            arg += c;
            inArg = true;
        }
    }
    // Example: the text "/t/100%% done/Start", double quotes included, gives the single argument
    // /t/100% done/Start; without the quotes it would split at the space into two.
    if (inArg)
        args << arg;
    return args;
}

} // namespace

// The QTemporaryDir lives for the whole run and holds every test's store file, the per-row config
// folders and the launch markers; store is the path init chose for the current test.
class TestPlatformRegistry : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QString store;

    // Starts this same executable with --child in front of the command; the QProcess is parented
    // to the fixture, so it is freed with the fixture rather than by the test.
    QProcess* startChild(const QStringList& args) {
        auto* p = new QProcess(this);
        support::ownHelper(*p, QStringLiteral("child"), support::HelperOutput::ReadOutput);
        p->start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
        return p;
    }

private slots:
    // Runs before each test function and each data row, giving each its own store file, for
    // example "keysIgnoreCaseAndSeparators-lower case.json" for that row, so no test sees values
    // left by another.
    void init() {
        store = tmp.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                             QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".json"));
        qputenv("LINVARO_REGISTRY", store.toLocal8Bit());
    }

    // A value holds either an integer or a text; names match without regard to case, and both the
    // full quint32 range and the empty string round-trip.
    void valuesOfBothKinds() {
        Registry reg;
        // With no file name given, a Registry uses the file that LINVARO_REGISTRY names.
        QCOMPARE(reg.fileName(), store);
        QVERIFY(reg.openKey(kKey, true));
        QVERIFY(!reg.valueExists(QStringLiteral("Server")));
        QVERIFY(!reg.readInteger(QStringLiteral("Server")));
        QVERIFY(reg.writeInteger(QStringLiteral("Server"), 0xFFFFFFFFu));
        QVERIFY(reg.writeInteger(QStringLiteral("Zero"), 0));
        QVERIFY(reg.writeString(QStringLiteral("Text"), QStringLiteral("Înregistrare \"x\"\\y")));
        QVERIFY(reg.writeString(QStringLiteral("Empty"), QString()));
        QCOMPARE(reg.readInteger(QStringLiteral("SERVER")), 0xFFFFFFFFu);
        QCOMPARE(reg.readInteger(QStringLiteral("zero")), 0u);
        QCOMPARE(reg.readString(QStringLiteral("text")), QStringLiteral("Înregistrare \"x\"\\y"));
        QCOMPARE(reg.readString(QStringLiteral("Empty")), QString());
        // Reading the other kind gives no value; writing the other kind replaces the data.
        QVERIFY(!reg.readString(QStringLiteral("Server")));
        QVERIFY(!reg.readInteger(QStringLiteral("Text")));
        // Written under the lower-case "server", this replaces the integer stored as "Server"
        // instead of adding a second value.
        QVERIFY(reg.writeString(QStringLiteral("server"), QStringLiteral("7")));
        QVERIFY(!reg.readInteger(QStringLiteral("Server")));
        QCOMPARE(reg.readString(QStringLiteral("Server")), QStringLiteral("7"));
        // Without a key there is nothing to read or write.
        reg.closeKey();
        QVERIFY(!reg.valueExists(QStringLiteral("Server")));
        QVERIFY(!reg.readString(QStringLiteral("Server")));
        QVERIFY(!reg.writeInteger(QStringLiteral("Server"), 1));
    }

    // Each row is one spelling of kKey; the test creates the key in its canonical form and must
    // then reopen it through that spelling.
    void keysIgnoreCaseAndSeparators_data() {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("as written") << kKey;
        QTest::newRow("lower case") << QStringLiteral("\\software\\vizudir\\linvaro");
        QTest::newRow("upper case, trailing") << QStringLiteral("SOFTWARE\\VIZUDIR\\LINVARO\\");
        QTest::newRow("doubled separators") << QStringLiteral("\\\\Software\\\\VizUdir\\Linvaro");
    }

    void keysIgnoreCaseAndSeparators() {
        QFETCH(QString, spelling);
        Registry reg;
        // Opening without create fails while the store has no such key.
        QVERIFY(!reg.openKey(kKey, false));
        QVERIFY(reg.openKey(kKey, true));
        QVERIFY(reg.writeInteger(QStringLiteral("Server"), 5));
        // Parents were created with the key; a sibling was not.
        QVERIFY(reg.openKey(QStringLiteral("\\SOFTWARE\\VizUdir"), false));
        QVERIFY(!reg.openKey(QStringLiteral("\\SOFTWARE\\VizUdir\\Other"), false));
        QVERIFY(reg.openKey(spelling, false));
        QCOMPARE(reg.readInteger(QStringLiteral("Server")), 5u);
        // Opening an existing key with create does not reset its values.
        QVERIFY(reg.openKey(spelling, true));
        QCOMPARE(reg.readInteger(QStringLiteral("Server")), 5u);
        // The root itself cannot be opened, not even with create.
        QVERIFY(!reg.openKey(QStringLiteral("\\"), true));
    }

    void persistsAcrossInstancesAndProcesses() {
        Registry first;
        QVERIFY(first.openKey(kKey, true));
        QVERIFY(first.writeInteger(QStringLiteral("Server"), 123456));

        Registry second;
        QVERIFY(second.openKey(kKey, false));
        QCOMPARE(second.readInteger(QStringLiteral("Server")), 123456u);

        // The child asks for "server" in lower case, so the lookup is case-insensitive across
        // processes too, and its output is the bare number.
        QProcess* reader = startChild({QStringLiteral("read"), QStringLiteral("server")});
        QVERIFY(reader->waitForFinished(60000));
        QCOMPARE(reader->exitCode(), 0);
        QCOMPARE(reader->readAllStandardOutput(), QByteArray("123456"));

        // Another process's write is seen through a key that was opened before it.
        QProcess* writer =
            startChild({QStringLiteral("write"), QStringLiteral("Server"), QStringLiteral("1")});
        QVERIFY(writer->waitForFinished(60000));
        QCOMPARE(writer->exitCode(), 0);
        QCOMPARE(first.readInteger(QStringLiteral("Server0")), 0u);
        QCOMPARE(first.readInteger(QStringLiteral("Server")), 123456u);
    }

    // Two children write a0..a39 and b0..b39 while this process writes p0..p39 into the same file;
    // all 120 values must be present afterwards, which holds only if no writer's save drops values
    // another writer saved in between.
    void concurrentWritersLoseNothing() {
        constexpr int count = 40;
        QList<QProcess*> children;
        for (const char* prefix : {"a", "b"})
            children << startChild(
                {QStringLiteral("write"), QString::fromLatin1(prefix), QString::number(count)});
        Registry reg;
        QVERIFY(reg.openKey(kKey, true));
        // These writes run before any child is awaited, so they overlap the children's writes.
        for (int i = 0; i < count; ++i)
            QVERIFY(reg.writeInteger(QStringLiteral("p%1").arg(i), static_cast<quint32>(i)));
        for (QProcess* child : children) {
            QVERIFY(child->waitForFinished(120000));
            QCOMPARE(child->exitCode(), 0);
        }
        for (const char* prefix : {"a", "b", "p"}) {
            for (int i = 0; i < count; ++i)
                QCOMPARE(reg.readInteger(QString::fromLatin1(prefix) + QString::number(i)),
                         static_cast<quint32>(i));
        }
    }

    // A claim writes only a missing value; a conditional delete removes only the integer asked for.
    void claimAndConditionalDelete() {
        Registry reg;
        quint32 data = 0;
        // With no open key the claim fails.
        QCOMPARE(reg.claimInteger(QStringLiteral("Server"), 5, data), Registry::Claim::Failed);
        QVERIFY(reg.openKey(kKey, true));
        QCOMPARE(reg.claimInteger(QStringLiteral("Server"), 5, data), Registry::Claim::Written);
        QCOMPARE(data, 5u);
        // The name already exists under another casing, so the claim keeps 5, returns it through
        // data and does not write 6.
        QCOMPARE(reg.claimInteger(QStringLiteral("SERVER"), 6, data), Registry::Claim::FoundInteger);
        QCOMPARE(data, 5u);
        QCOMPARE(reg.readInteger(QStringLiteral("Server")), 5u);
        QVERIFY(reg.writeString(QStringLiteral("Text"), QStringLiteral("5")));
        // A text value blocks the claim: the result is FoundText and the text stays.
        QCOMPARE(reg.claimInteger(QStringLiteral("Text"), 7, data), Registry::Claim::FoundText);
        QCOMPARE(reg.readString(QStringLiteral("Text")), QStringLiteral("5"));

        // Each of these leaves the store unchanged: a wrong integer, a text whose characters equal
        // the number, and a name that is missing.
        QVERIFY(!reg.deleteIntegerIf(QStringLiteral("Server"), 6));
        QVERIFY(!reg.deleteIntegerIf(QStringLiteral("Text"), 5));
        QVERIFY(!reg.deleteIntegerIf(QStringLiteral("Missing"), 5));
        QCOMPARE(reg.readInteger(QStringLiteral("Server")), 5u);
        QVERIFY(reg.deleteIntegerIf(QStringLiteral("server"), 5));
        QVERIFY(!reg.valueExists(QStringLiteral("Server")));
        QVERIFY(reg.valueExists(QStringLiteral("Text")));
    }

    // Processes claiming one value at the same moment: exactly one writes, every other finds
    // what it wrote.
    void concurrentClaimsHaveOneWinner() {
        QList<QProcess*> children;
        // Eight children start back to back, claiming Server with the values 1 to 8; which one
        // wins depends on timing, so only the shape of the outcome is checked.
        for (int i = 1; i <= 8; ++i)
            children << startChild({QStringLiteral("claim"), QStringLiteral("Server"), QString::number(i)});
        QStringList written;
        QList<QByteArray> found;
        for (QProcess* child : children) {
            QVERIFY(child->waitForFinished(120000));
            QCOMPARE(child->exitCode(), 0);
            const QByteArray out = child->readAllStandardOutput();
            // "written " is 8 characters long, so mid(8) leaves the winner's number.
            if (out.startsWith("written "))
                written << QString::fromLatin1(out.mid(8));
            else
                found << out;
        }
        QCOMPARE(written.size(), 1);
        // Every loser must have found the winner's number, never a value of its own.
        for (const QByteArray& f : found)
            QCOMPARE(f, "found " + written[0].toLatin1());
        Registry reg;
        QVERIFY(reg.openKey(kKey, false));
        // The store finally holds the winner's value.
        QCOMPARE(reg.readInteger(QStringLiteral("Server")), written[0].toUInt());
    }

    void deleteValueAndKey() {
        Registry reg;
        // Creating kKey\Sub also creates kKey, which is then opened without create for the values.
        QVERIFY(reg.openKey(kKey + QStringLiteral("\\Sub"), true));
        QVERIFY(reg.writeString(QStringLiteral("x"), QStringLiteral("y")));
        QVERIFY(reg.openKey(kKey, false));
        QVERIFY(reg.writeInteger(QStringLiteral("Server"), 9));
        QVERIFY(reg.writeInteger(QStringLiteral("Keep"), 1));

        QVERIFY(reg.deleteValue(QStringLiteral("SERVER")));
        QVERIFY(!reg.valueExists(QStringLiteral("Server")));
        // A second delete of the same value reports false.
        QVERIFY(!reg.deleteValue(QStringLiteral("Server")));
        QCOMPARE(reg.readInteger(QStringLiteral("Keep")), 1u);

        // Deleting a key takes its sub-keys along; a handle still on it can no longer write.
        QVERIFY(reg.deleteKey(QStringLiteral("software\\vizudir\\LINVARO")));
        QVERIFY(!reg.writeInteger(QStringLiteral("Keep"), 2));
        QVERIFY(!reg.valueExists(QStringLiteral("Keep")));
        QVERIFY(!reg.openKey(kKey, false));
        QVERIFY(!reg.openKey(kKey + QStringLiteral("\\Sub"), false));
        // The parent that was created along with kKey survives its deletion.
        QVERIFY(reg.openKey(QStringLiteral("\\SOFTWARE\\VizUdir"), false));
        // Deleting an already deleted key, or the root, reports false.
        QVERIFY(!reg.deleteKey(kKey));
        QVERIFY(!reg.deleteKey(QStringLiteral("\\")));
    }

    void failuresAreReported() {
        // A store that cannot be created: its folder would have to live inside a file.
        QFile blocker(tmp.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The store's folder would be the existing regular file blocker, so neither creating the
        // store nor deleting from it can succeed.
        Registry unwritable(blocker.fileName() + QStringLiteral("/registry.json"));
        QVERIFY(!unwritable.openKey(kKey, true));
        QVERIFY(!unwritable.writeInteger(QStringLiteral("Server"), 1));
        QVERIFY(!unwritable.deleteKey(kKey));

        // A store that cannot be parsed is neither read as empty nor overwritten.
        QFile damaged(store);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"keys\": [ not json");
        damaged.close();
        Registry reg;
        QVERIFY(!reg.openKey(kKey, true));
        QVERIFY(!reg.deleteKey(kKey));
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QCOMPARE(damaged.readAll(), QByteArray("{\"keys\": [ not json"));
    }

    // Folder names that need escaping in an Exec line: a space, shell characters with quotes, $, a
    // backquote and a backslash, and a percent sign, which the desktop entry format writes as %%.
    void autostartEntry_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("blank") << QStringLiteral("Program Folder");
        QTest::newRow("shell characters") << QStringLiteral("a \"b\" $HOME `c` \\d");
        QTest::newRow("percent") << QStringLiteral("100% done");
    }

    void autostartEntry() {
        QFETCH(QString, folder);
        const QString config =
            tmp.filePath(QStringLiteral("config-") + QString::fromLatin1(QTest::currentDataTag()));
        // Each row gets its own XDG_CONFIG_HOME under tmp, so every row starts from an empty
        // autostart folder.
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
        const QString name = QStringLiteral("Start Linvaro");
        // The program file need not exist to write the entry; it is created only for the gio
        // launch below.
        const QString program = tmp.filePath(folder) + QStringLiteral("/Start");

        // The entry's file name is the name as given plus .desktop, spaces kept.
        QCOMPARE(autostartEntryPath(name), config + QStringLiteral("/autostart/Start Linvaro.desktop"));
        QVERIFY(!autostartEntryExists(name));
        QVERIFY(!deleteAutostartEntry(name));
        QVERIFY(writeAutostartEntry(name, program));
        QVERIFY(autostartEntryExists(name));

        QFile entry(autostartEntryPath(name));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QVERIFY(lines.contains(QStringLiteral("Name=Start Linvaro")));
        // There must be exactly one Exec line, and its decoded command line must be the program
        // path as a single argument; an unquoted space or an unescaped character would split or
        // change it.
        const QStringList exec = lines.filter(QRegularExpression(QStringLiteral("^Exec=")));
        QCOMPARE(exec.size(), 1);
        QCOMPARE(decodeExec(exec[0].mid(5)), QStringList{program});

        // Where GLib's launcher is at hand, let it run the entry for real. It looks the program up
        // before undoing "%%", so it cannot load an entry whose path holds a percent sign.
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (!gio.isEmpty() && !program.contains(QLatin1Char('%'))) {
            QVERIFY(QDir().mkpath(tmp.filePath(folder)));
            const QString marker =
                tmp.filePath(QStringLiteral("ran-") + QString::fromLatin1(QTest::currentDataTag()));
            QFile script(program);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The script writes $0, the path it was started by, into the file MARKER names, so the
            // marker shows the exact path gio ran.
            script.write("#!/bin/sh\nprintf '%s' \"$0\" > \"$MARKER\"\n");
            script.close();
            QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
            QProcess launch;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // MARKER reaches the script through the environment gio is given.
            env.insert(QStringLiteral("MARKER"), marker);
            launch.setProcessEnvironment(env);
            support::ownHelper(launch, QStringLiteral("gio"));
            launch.start(gio, {QStringLiteral("launch"), autostartEntryPath(name)});
            QVERIFY(launch.waitForFinished(60000));
            // gio launch can return before the script has run, so the marker is polled for up to
            // 30 s.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 30000);
            QFile ran(marker);
            QVERIFY(ran.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(ran.readAll()), program);
        }

        QVERIFY(deleteAutostartEntry(name));
        QVERIFY(!autostartEntryExists(name));
        // Once removed, a second delete reports false, as it did before the entry was written.
        QVERIFY(!deleteAutostartEntry(name));
        // A name containing a slash is refused.
        QVERIFY(!writeAutostartEntry(QStringLiteral("a/b"), program));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // When started with --child the executable acts as the helper; mid(2) drops the program path
    // and --child, so childMain sees the command first.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return childMain(app.arguments().mid(2));
    return support::runTests([&] {
        TestPlatformRegistry test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_platform_registry.moc"
