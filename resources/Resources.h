// The plug-in's resources, compiled into the library: dialog templates,
// menus and the icon, looked up by id.
#pragma once

#include <QImage>

#include "platform/Menu.h"
#include "platform/Template.h"
#include "resources/ResourceIds.h"

namespace res {

// Null for an unknown id.
const platform::DialogTemplate* dialogTemplate(int id);
// The editor's controls beyond its template (16000), built beside them.
const platform::DialogTemplate& editorAddedControls();
const platform::MenuTemplate* menuTemplate(int id);
// The icon drawn at a size (square, pixels); null image for an unknown id.
QImage iconImage(int id, int size = 32);

}  // namespace res
