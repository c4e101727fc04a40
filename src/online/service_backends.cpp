/*
 * Connects the platform-service builtins to the achievement cache and the purchase store by
 * filling the runner's online hook table, so calls reach them through function pointers.
 */
#include "online/service_backends.h"

#include "core/hook_table.h"
#include "online/achievement_cache.h"
#include "online/iap.h"
#include "runner/function_service.h"

void ServiceBackends_Install() {
    Hooks_Change(Service_SetOnlineHooks, [](ServiceOnlineHooks& hooks) {
        // One hook makes both calls, so a load through it is preceded by a reset.
        hooks.loadAchievementCache = [] {
            AchievementCache_Reset();
            AchievementCache_Load();
        };
        hooks.writeAchievementCache = AchievementCache_Write;
        hooks.achievementPosterStep = AchievementCache_PosterStep;
        hooks.achievementsEnabled = Achievements_Enabled;
        hooks.setAchievementsEnabled = Achievements_SetEnabled;
        hooks.registerPurchases = Iap_RegisterFunctions;
        hooks.purchaseDataMap = Iap_DataMap;
        hooks.deliverPurchases = Iap_PumpEvents;
    });
}
