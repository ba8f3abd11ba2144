#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share: a headless application and a temporary home made
// once per process, and ways to cut one input into the pieces a reader takes.
namespace Fuzz {
// Call from LLVMFuzzerInitialize.
void start();
// The input's bytes.
QByteArray bytes(const uint8_t* data, size_t size);
// The input cut at NUL bytes into at least `count` pieces (missing ones empty),
// the last piece keeping any further NULs.
QList<QByteArray> pieces(const QByteArray& input, int count);
// The bytes written to a file of this name in a scratch folder; its path.
QString file(const QString& name, const QByteArray& bytes);
// Stops the process with the reason when a property of a reader fails.
void require(bool holds, const char* property);
}  // namespace Fuzz
