#pragma once
// Writing the viewer's output files (frames, contact sheets, screenshots) so that a failure
// says why: the system's reason (strerror), never only "cannot write".

#include <QByteArray>
#include <QImage>
#include <QString>

// Writes the bytes to the file at `path`, replacing it. Returns the reason of a failure
// ("No space left on device"), or an empty string; a file written only in part is removed.
QString WriteWholeFile(const QString& path, const QByteArray& bytes);

// The picture as PNG through WriteWholeFile.
QString WritePng(const QImage& picture, const QString& path);

// Makes the folder and its parents; the reason of a failure, or an empty string.
QString MakeFolder(const QString& path);
