#include "GamesMainWindow/CClickHorizontalLayoutUI.h"
#include "GamesMainWindow/CListContainerElementExUI.h"

IMPLEMENT_DUICONTROL(CClickHorizontalLayoutUI)
LPCTSTR CClickHorizontalLayoutUI::GetClass() const { return kClassName; }

IMPLEMENT_DUICONTROL(CListContainerElementExUI)
LPCTSTR CListContainerElementExUI::GetClass() const { return kClassName; }
