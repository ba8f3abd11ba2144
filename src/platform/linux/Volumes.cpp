/*
 * The startup volume's name is the stage model's when the stage is on. Otherwise it is the root
 * filesystem's label, or a fixed default when the root has none.
 */
#include "platform/Volumes.h"

#include "platform/stage/Stage.h"

#include <QStorageInfo>

QString Volumes::startupName() {
    if (Stage::enabled()) return Stage::startupVolume();
    QString label = QStorageInfo::root().name();
    return label.isEmpty() ? QStringLiteral("Macintosh HD") : label;
}
