#include "ai/AiTrackData.h"
