// Creation of new areas from echomail for tags not carried.
#pragma once

#include "core/run.h"

namespace tagmind {

void create_new_areas(Run& run);

}  // namespace tagmind
