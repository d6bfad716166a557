#include "car/CarDatabase.h"
