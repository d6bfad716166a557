#include "replay/NullReplayKeyframes.h"
