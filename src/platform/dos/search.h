// Directory searches and the find record they share with programs run.
#pragma once

namespace dos {

// The program run has set DOS's find record (DTA) to its own: a search goes
// on after it sets it back to its own.
void find_record_lost();

}  // namespace dos
