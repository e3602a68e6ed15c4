#include "pitch.h"
