// Dialog templates as data: the system's resource dialogs, in dialog units.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Window and control styles, with the system's values.
enum Style : uint32_t {
    kWsPopup = 0x80000000u,
    kWsChild = 0x40000000u,
    kWsVisible = 0x10000000u,
    kWsDisabled = 0x08000000u,
    kWsClipSiblings = 0x04000000u,
    kWsClipChildren = 0x02000000u,
    kWsCaption = 0x00C00000u,
    kWsBorder = 0x00800000u,
    kWsVScroll = 0x00200000u,
    kWsSysMenu = 0x00080000u,
    kWsThickFrame = 0x00040000u,
    kWsTabStop = 0x00010000u,
    kWsGroup = 0x00020000u,
    kDsModalFrame = 0x80u,
    kDsSetFont = 0x40u,

    kBsPushButton = 0x0u,
    kBsDefPushButton = 0x1u,
    kBsAutoCheckBox = 0x3u,

    kEsLeft = 0x0u,
    kEsRight = 0x2u,
    kEsAutoHScroll = 0x80u,
    kEsNumber = 0x2000u,

    kSsLeft = 0x0u,
    kSsCenter = 0x1u,

    kCbsDropDownList = 0x3u,

    kPbsSmooth = 0x1u,
};

enum class ControlKind { Button, Edit, Static, ComboBox, ProgressBar };

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;  // dialog units
    uint32_t style;    // a control without kWsVisible is created hidden
};

struct DialogTemplate {
    int id;
    const char* caption;
    const char* fontFace;
    int fontPoints;
    int cx, cy;  // dialog units
    uint32_t style;
    std::span<const ControlTemplate> controls;
};

// Dialog units to pixels with the 6 x 13 base units.
constexpr int duToPixelsX(int du) {
    return du * 6 / 4;
}
constexpr int duToPixelsY(int du) {
    return du * 13 / 8;
}

}  // namespace platform
