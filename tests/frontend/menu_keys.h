// The keys a menu takes (navigate, change, accept, back), as one comparable value.
#pragma once

#include <ostream>

#include "engine/common/dk_menu.h"

struct KeyFlags
{
    int nNavigate, nChange, nAccept, nBack;
    bool operator==(const KeyFlags&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const KeyFlags& f)
{
    return os << f.nNavigate << f.nChange << f.nAccept << f.nBack;
}
inline constexpr KeyFlags kAllKeys{1, 1, 1, 1};

inline KeyFlags MenuKeyFlags(const DK_MENU* pMenu)
{
    return {pMenu->uNavigateAllowed, pMenu->uChangeAllowed, pMenu->uAcceptAllowed,
            pMenu->uBackAllowed};
}
