#pragma once
// Where the viewer reads the figure's textures and face pictures: its own folder when they lie
// there (the build puts them beside the programs), otherwise ../share/tolvay beside that folder
// (an installed package puts the programs in /usr/bin and the pictures in /usr/share/tolvay).

#include <QString>

// The folder's absolute path, without a trailing separator. When neither folder has the
// pictures, the executable's own folder, so that missing files are reported as before.
QString PictureFolder();
