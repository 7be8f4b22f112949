#include "requests/que_file.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
void read_que_file(Run&) { throw NotBuilt{"the que file"}; }
bool write_que_file(Run&) { throw NotBuilt{"the que file"}; }
void check_que_arrivals(Run&) { throw NotBuilt{"que arrivals"}; }

}  // namespace tagmind
