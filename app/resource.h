// Resource identifiers of VXMain.
#pragma once

#define IDI_MAIN 1
#define IDB_BANNER 100
