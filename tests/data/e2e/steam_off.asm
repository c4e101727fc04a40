; Calls every Steam builtin once, in registration order, with Steam off,
; and prints each result and whether it is a 64-bit integer.
.code o_main_create
    push.e 3
    conv.i.v
    call.i steam_activate_overlay, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_is_overlay_enabled, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_is_overlay_activated, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_get_persona_name, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_initialised, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_is_cloud_enabled_for_app, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_is_cloud_enabled_for_account, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_file_persisted, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_get_quota_total, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_get_quota_free, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_file_write, 3
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_file_write_file, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_file_read, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_file_delete, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_file_exists, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_file_size, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_file_share, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_publish_workshop_file, 4
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_is_screenshot_requested, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_send_screenshot, 3
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_is_user_logged_on, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_get_user_steam_id, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_user_installed_dlc, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_current_game_language, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_available_languages, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_activate_overlay_browser, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_activate_overlay_user, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_activate_overlay_store, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_get_user_persona_name, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_set_achievement, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_get_achievement, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_clear_achievement, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_set_stat_int, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_set_stat_float, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_set_stat_avg_rate, 3
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_get_stat_int, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_get_stat_float, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_get_stat_avg_rate, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_reset_all_stats, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_reset_all_stats_achievements, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_stats_ready, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_create_leaderboard, 3
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_upload_score, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_download_scores_around_user, 3
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_download_scores, 3
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_download_friends_scores, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_upload_score_buffer, 3
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_get_app_id, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_get_user_account_id, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_download, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_create_item, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_start_item_update, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_set_item_title, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_set_item_description, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_set_item_visibility, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_set_item_tags, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_set_item_content, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_set_item_preview, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_submit_item_update, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_get_item_update_progress, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_ugc_subscribe_item, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_ugc_unsubscribe_item, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i steam_ugc_num_subscribed_items, 0
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_ugc_get_subscribed_items, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_get_item_install_info, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_get_item_update_info, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_request_item_details, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_create_query_user, 4
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_create_query_user_ex, 7
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_create_query_all, 3
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_create_query_all_ex, 5
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_query_set_cloud_filename_filter, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_query_set_match_any_tag, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_query_set_search_text, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_query_set_ranked_by_trend_days, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_query_add_required_tag, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_query_add_excluded_tag, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_query_set_return_long_description, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_query_set_return_total_only, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i steam_ugc_query_set_allow_cached_response, 2
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i steam_ugc_send_query, 1
    pop.v.v global.r
    push.v global.r
    call.i show_debug_message, 1
    popz.v
    push.v global.r
    call.i is_int64, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
