// On Linux the position comes from GeoClue, through Qt's geoclue2 plugin.
#include "platform/PositionSource.h"

#include <QFileInfo>
#include <QGeoPositionInfoSource>
#include <QStringList>

namespace {

// GeoClue starts when asked on the system bus, which knows it from a service file.
bool geoClueInstalled() {
    for (const QString& folder : {QStringLiteral("/usr/share/dbus-1/system-services"),
                                  QStringLiteral("/usr/local/share/dbus-1/system-services")}) {
        if (QFileInfo::exists(folder + "/org.freedesktop.GeoClue2.service")) return true;
    }
    return false;
}

}  // namespace

QGeoPositionInfoSource* PositionSource::make() {
    QGeoPositionInfoSource* source = QGeoPositionInfoSource::createDefaultSource(nullptr);
    // Without GeoClue the plugin can only fail, and says so as an access error,
    // which would send the speaker to settings that cannot help.
    if (source && source->sourceName() == QStringLiteral("geoclue2") && !geoClueInstalled()) {
        delete source;
        return nullptr;
    }
    return source;
}
