#include "support.h"

#include <QDir>
#include <QFile>

namespace support {

QString shippedMainDatabase() {
    return QStringLiteral(LINVARO_APP_DIR "/Data/MainDatabase.dbe");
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

} // namespace support
