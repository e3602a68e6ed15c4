#include "scorefilecommands.h"
