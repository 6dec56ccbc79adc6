// The editor's answers to a host that plays the shown file: which file,
// how its samples are stored, the cursor and the selection, and the play
// line the host moves (abi/EditorMessages.h says what each message gives).
//
// Plain functions over the coordinator; the editor's thread only.
#pragma once

#include <cstdint>

#include "abi/EditorMessages.h"

namespace trw {

class WaveManager;

// Each takes a null coordinator as "nothing shown".
intptr_t answerShownFile(const WaveManager* views, char* out, intptr_t size);
intptr_t answerShownFormat(const WaveManager* views, editor_messages::ShownFormat* out,
                           intptr_t size);
intptr_t answerCursor(const WaveManager* views);
intptr_t answerSelection(const WaveManager* views, int64_t* out);
// Moves every strip's play line to frame (-1: none), paging the views first
// when it lies outside them; *paged tells whether the view moved.
intptr_t showPlayPosition(WaveManager* views, int64_t frame, bool* paged);

}  // namespace trw
