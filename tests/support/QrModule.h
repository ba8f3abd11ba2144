#pragma once

#include "support/TestService.h"

#include <QByteArray>
#include <QString>

// A stand-in for the service's QR module, which the codes page loads: it draws
// a square for each code and makes PNGs of the width asked; enough for the
// page, which relies on nothing else of the module.
namespace QrModule {

inline const QString path = QStringLiteral("/vn/lib/vn-index.js");

inline const QByteArray standIn = R"(
function square(width) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = width;
  const g = canvas.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, width, width);
  g.fillStyle = '#000';
  g.fillRect(width / 4, width / 4, width / 2, width / 2);
  return canvas;
}
export async function appendQr(element, text, width) {
  const canvas = square(width);
  canvas.dataset.text = text;
  element.append(canvas);
}
export async function qrPngBlob(text, width) {
  return await new Promise(done => square(width).toBlob(done, 'image/png'));
}
)";

// The service's answer with the stand-in.
inline TestService::Answer answer() {
    return TestService::Answer{200, {{"Content-Type", "text/javascript"}}, standIn, {}};
}

}  // namespace QrModule
