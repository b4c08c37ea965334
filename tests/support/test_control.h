#pragma once
// Every test hook of the program, one library's after another in the order the libraries
// build on each other. A hook lives in the `testing.h` beside the code that honours it and
// never in a header the program's own code includes; the file that defines it includes that
// `testing.h` too, so the compiler checks the two agree.
//
// The cross-subsystem tests under tests/ include this header. A test or fixture under src/
// includes the `testing.h` of its own library and of the libraries below it instead: the
// includes of a library keep pointing down, and a hook of a library above it is no business
// of its tests.
#include "platform/os/testing.h"          // clock, kill at the n-th write, flush observer, copy failure
#include "platform/xbase/testing.h"       // working context and memory-variable store
#include "platform/table/testing.h"       // work areas
#include "platform/gui/testing.h"         // desktop size, print output, event queue
#include "platform/workbook/testing.h"    // folder of shown workbooks
#include "ui/testing.h"                   // action registry, dialogs' hooks, printing, stop request
#include "catalog/testing.h"              // every dialog once shown
#include "forms/testing.h"                // lock waits of the form editor
#include "checks/testing.h"               // the checks' stop request
#include "consolidation/testing.h"        // steps of a consolidation build
#include "exchange/testing.h"             // the exchange's dialogs
#include "xml/export/testing.h"           // random-number state
#include "update/testing.h"               // a rebuild cut off
#include "installer/testing.h"            // an installation cut off
#include "shell/testing.h"                // a confirmed quit forgotten
