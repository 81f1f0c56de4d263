#include "support.h"

#include "core/appcontext.h"
#include "core/callrow.h"
#include "core/paramstore.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace support {

QString shippedMainDatabase() {
    return QStringLiteral(LINVARO_SHIPPED_DB);
}

QString makeProgramFolder(const QString& dir, bool withData, bool withMainDatabase) {
    const QString folder = QDir(dir).absolutePath() + QLatin1Char('/');
    if (withData) {
        QDir().mkpath(folder + QStringLiteral("Data"));
        if (withMainDatabase)
            QFile::copy(shippedMainDatabase(), folder + QStringLiteral("Data/MainDatabase.dbe"));
    }
    return folder;
}

QString makeWritableProgramFolder(const QString& dir) {
    const QString folder = makeProgramFolder(dir);
    QFile(folder + QStringLiteral("Data/MainDatabase.dbe"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return folder;
}

bool keepOffTheExchange(const QString& folder) {
    try {
        db::Database d;
        d.setFileName(folder + QStringLiteral("Data/MainDatabase.dbe"));
        d.open();
        return ParamStore(d).SetParam_String(QStringLiteral("Port Kavro"), QStringLiteral("0"));
    } catch (const db::DbError& e) {
        qWarning("Cannot set the exchange port in %s: %s", qPrintable(folder), qPrintable(e.message()));
        return false;
    }
}

bool storeAudio(Storage& st, const QString& id, const QString& line, const QByteArray& bytes) {
    const QString source = st.AppFolder + QStringLiteral("source.bin");
    QFile f(source);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    const QDate day = QDate::fromString(id.left(8), QStringLiteral("yyyyMMdd"));
    try {
        st.pointWriter(st.Tabel3, st.ABSDatabaseLog1, callrow::audioStorePath(st, day, line),
                       Storage::audioStoreName(day));
        st.Tabel3.append();
        st.Tabel3.setValue(QStringLiteral("C0"), id);
        st.Tabel3.loadBlobFromFile(QStringLiteral("C1"), source);
        st.Tabel3.post();
        st.Tabel3.close();
        st.ABSDatabaseLog1.close();
    } catch (const db::DbError& e) {
        qWarning("Cannot store the audio of %s: %s", qPrintable(id), qPrintable(e.message()));
        return false;
    }
    return QFile::remove(source);
}

void closeDialog(QDialog& dialog, QAbstractButton* cancel, const QString& how) {
    if (how == QLatin1String("cancel"))
        cancel->click();
    else if (how == QLatin1String("close"))
        dialog.close();
    else
        QTest::keyClick(&dialog, Qt::Key_Escape);
}

void useFastWait(QProcessEnvironment& env) {
    env.insert(QStringLiteral("LINVARO_TEST_WAIT_CLOCK_RATE"), QString::number(kFastWaitClockRate));
}

QProcessEnvironment programEnvironment(const QString& registry, Wait wait) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LINVARO_AUDIO"), QStringLiteral("null"));
    env.insert(QStringLiteral("LINVARO_REGISTRY"), registry);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"),
               QFileInfo(registry).absolutePath() + QStringLiteral("/config"));
    if (wait == Wait::Fast)
        useFastWait(env);
    return env;
}

bool copyProgram(const QString& folder, const char* name) {
    return QFile::copy(QStringLiteral(LINVARO_APP_DIR "/") + QLatin1String(name),
                       folder + QLatin1String(name));
}

ProgramFixture::ProgramFixture() {
    makeWritableProgramFolder(dir.path());
    ctx = std::make_unique<AppContext>(dir.path());
    ctx->storage.ABSDatabase1.open();
    ctx->storage.Traducere.open();
}

ProgramFixture::~ProgramFixture() = default;

Lock::Lock(const QString& path) {
    m_db.setFileName(path);
    m_db.open();
    m_tx.emplace(m_db);
}

void Lock::release() {
    m_tx.reset();
    m_db.close();
}

} // namespace support
