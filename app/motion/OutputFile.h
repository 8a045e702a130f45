#pragma once
// Writing the viewer's output files (frames, contact sheets, screenshots) so that a failure
// says why: the system's reason (strerror), never only "cannot write".

#include <QByteArray>
#include <QImage>
#include <QString>

// Replace: the file is written beside the target and then takes its place, so a failure leaves
// the target as it was and a symbolic link there is replaced, not followed. New: the file must
// not exist yet (a link there included), for outputs that never replace anything.
enum class TOutputCreation { Replace, New };

// Writes the bytes to the file at `path` whole or not at all. Returns the reason of a failure
// ("No space left on device", "File exists"), or an empty string.
QString WriteWholeFile(const QString& path, const QByteArray& bytes,
                       TOutputCreation creation = TOutputCreation::Replace);

// The picture as PNG through WriteWholeFile.
QString WritePng(const QImage& picture, const QString& path, TOutputCreation creation = TOutputCreation::Replace);

// Makes the folder and its parents; the reason of a failure, or an empty string.
QString MakeFolder(const QString& path);
