#include "gridops.h"
