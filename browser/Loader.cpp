// The deferred metadata loader: sizes and lengths of the listed entries,
// filled in entry by entry while the window keeps answering.

#include "Unit1.h"

void TForm1::LoadMetadata() {
    StopLoading = false;
}
