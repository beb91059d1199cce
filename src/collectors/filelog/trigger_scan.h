#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace mervane_lib::collectors::filelog {

// The starts of the lines of `text` that hold, in any ASCII letter case, one of the texts that
// every concerning line holds ("err", "fatal", "critical", "corrupt", "0x800"), in order.
// Few lines of a log do, so this is the one pass over all the text; only these lines are
// then tested in full. Uses 16-byte vector compares where the target has them.
void find_candidate_lines(std::string_view text, std::vector<std::size_t>& starts);

// The same lines found with plain byte loops only: what find_candidate_lines does on targets
// without the vector compares, callable everywhere so that the two can be held equal.
void find_candidate_lines_bytewise(std::string_view text, std::vector<std::size_t>& starts);

}  // namespace mervane_lib::collectors::filelog
