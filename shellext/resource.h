// Resource identifiers of VXMEx.dll.
#pragma once

#define IDS_PROJNAME 100
#define IDB_MENU 204
