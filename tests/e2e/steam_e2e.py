#!/usr/bin/env python3
"""Runs games that call the Steam builtins through the runner executable:
with Steam off (no back end; application ids 0, 480 and -480) and with the
in-memory back end chosen by RUNNER_STEAM_FAKE."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60
failures = []

# Registration order with each builtin's result for Steam being off:
# "0", "-1", "" (empty string), "i-1" (64-bit -1) or "none" (no result set,
# which a call shows as 0).
OFF_TABLE = [
    ("steam_activate_overlay", "-1"), ("steam_is_overlay_enabled", "-1"), ("steam_is_overlay_activated", "-1"),
    ("steam_get_persona_name", ""), ("steam_initialised", "0"), ("steam_is_cloud_enabled_for_app", "-1"),
    ("steam_is_cloud_enabled_for_account", "-1"), ("steam_file_persisted", "-1"), ("steam_get_quota_total", "-1"),
    ("steam_get_quota_free", "-1"), ("steam_file_write", "-1"), ("steam_file_write_file", "-1"),
    ("steam_file_read", ""), ("steam_file_delete", "-1"), ("steam_file_exists", "-1"), ("steam_file_size", "-1"),
    ("steam_file_share", "-1"), ("steam_publish_workshop_file", "-1"), ("steam_is_screenshot_requested", "-1"),
    ("steam_send_screenshot", "-1"), ("steam_is_user_logged_on", "-1"), ("steam_get_user_steam_id", "i-1"),
    ("steam_user_installed_dlc", "-1"), ("steam_current_game_language", ""), ("steam_available_languages", ""),
    ("steam_activate_overlay_browser", "0"), ("steam_activate_overlay_user", "0"),
    ("steam_activate_overlay_store", "0"), ("steam_get_user_persona_name", "0"), ("steam_set_achievement", "-1"),
    ("steam_get_achievement", "-1"), ("steam_clear_achievement", "-1"), ("steam_set_stat_int", "-1"),
    ("steam_set_stat_float", "-1"), ("steam_set_stat_avg_rate", "-1"), ("steam_get_stat_int", "-1"),
    ("steam_get_stat_float", "-1"), ("steam_get_stat_avg_rate", "-1"), ("steam_reset_all_stats", "none"),
    ("steam_reset_all_stats_achievements", "none"), ("steam_stats_ready", "-1"), ("steam_create_leaderboard", "-1"),
    ("steam_upload_score", "-1"), ("steam_download_scores_around_user", "-1"), ("steam_download_scores", "-1"),
    ("steam_download_friends_scores", "-1"), ("steam_upload_score_buffer", "-1"), ("steam_get_app_id", "-1"),
    ("steam_get_user_account_id", "-1"), ("steam_ugc_download", "-1"), ("steam_ugc_create_item", "-1"),
    ("steam_ugc_start_item_update", "none"), ("steam_ugc_set_item_title", "-1"),
    ("steam_ugc_set_item_description", "-1"), ("steam_ugc_set_item_visibility", "-1"),
    ("steam_ugc_set_item_tags", "-1"), ("steam_ugc_set_item_content", "-1"), ("steam_ugc_set_item_preview", "-1"),
    ("steam_ugc_submit_item_update", "-1"), ("steam_ugc_get_item_update_progress", "-1"),
    ("steam_ugc_subscribe_item", "-1"), ("steam_ugc_unsubscribe_item", "-1"),
    ("steam_ugc_num_subscribed_items", "-1"), ("steam_ugc_get_subscribed_items", "-1"),
    ("steam_ugc_get_item_install_info", "-1"), ("steam_ugc_get_item_update_info", "-1"),
    ("steam_ugc_request_item_details", "-1"), ("steam_ugc_create_query_user", "i-1"),
    ("steam_ugc_create_query_user_ex", "i-1"), ("steam_ugc_create_query_all", "i-1"),
    ("steam_ugc_create_query_all_ex", "i-1"), ("steam_ugc_query_set_cloud_filename_filter", "-1"),
    ("steam_ugc_query_set_match_any_tag", "-1"), ("steam_ugc_query_set_search_text", "-1"),
    ("steam_ugc_query_set_ranked_by_trend_days", "-1"), ("steam_ugc_query_add_required_tag", "-1"),
    ("steam_ugc_query_add_excluded_tag", "-1"), ("steam_ugc_query_set_return_long_description", "-1"),
    ("steam_ugc_query_set_return_total_only", "-1"), ("steam_ugc_query_set_allow_cached_response", "-1"),
    ("steam_ugc_send_query", "-1"),
]

FAILED_START = [
    "Steam_Init\n",
    "ERROR: Failed to load steam_api.dll error 126\n",
    "Failed LoadSteamLib() call: Error loading steam_api.dll\n",
    "SteamInit failed: Error loading steam_api.dll\n",
]


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return "" if mode == "r" else b""


def in_order(text, lines):
    at = 0
    for line in lines:
        found = text.find(line, at)
        if found < 0:
            print("missing after offset %d: %r" % (at, line))
            return False
        at = found + len(line)
    return True


def run(runner, game, work, tag, env=None):
    out, log = os.path.join(work, tag + "_out.txt"), os.path.join(work, tag + "_log.txt")
    full_env = dict(os.environ)
    full_env.pop("RUNNER_STEAM_FAKE", None)
    full_env["XDG_DATA_HOME"] = os.path.join(work, "data")
    full_env.update(env or {})
    proc = subprocess.run([runner, "-headless", "-output", out, "-debugoutput", log, "-game", game], cwd=work,
                          env=full_env, capture_output=True, text=True, timeout=TIMEOUT)
    check(proc.returncode == 0, "%s exits with 0 (got %d; %s)" % (tag, proc.returncode, proc.stderr))
    return read(out), read(log)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="runner_steam_e2e_")
    try:
        # The application id file goes beside the program, so the program runs from a copy here.
        runner = os.path.join(work, "runner")
        shutil.copy(args.runner, runner)
        appid = os.path.join(work, "steam_appid.txt")

        def build(name):
            target = os.path.join(work, name + ".win")
            subprocess.run([args.build_image, os.path.join(args.data, name + ".json"), "-o", target], check=True,
                           timeout=TIMEOUT)
            return target

        # Id 0: Steam stays off without a word; every builtin gives its off result.
        out, log = run(runner, build("steam_off"), work, "off")
        lines = out.split("\n")
        check(len(lines) == 2 * len(OFF_TABLE) + 1, "two lines per builtin (got %d)" % len(lines))
        for i, (name, expected) in enumerate(OFF_TABLE):
            value, is_int64 = lines[2 * i], lines[2 * i + 1] if 2 * i + 1 < len(lines) else "?"
            want_value = {"i-1": "-1", "none": "0"}.get(expected, expected)
            want_int64 = "1" if expected == "i-1" else "0"
            check(value == want_value and is_int64 == want_int64,
                  "%s with Steam off gives %r (got %r, int64 %s)" % (name, expected, value, is_int64))
        check(not any(word in log for word in ("Steam_Init", "SteamInit", "steam_api", "steamfile", "appId")),
              "id 0 logs nothing about Steam")
        check(not os.path.exists(appid), "id 0 writes no steam_appid.txt")

        # Id 480 without the service: the file beside the program, then the failure lines.
        out, log = run(runner, build("steam_480"), work, "480")
        check(read(appid, "rb") == b"480", "steam_appid.txt holds exactly 480 (got %r)" % read(appid, "rb"))
        check(in_order(log, ["steamfile:" + appid + "\n"] + FAILED_START), "id 480 logs the failed start-up")
        check(out.split("\n")[8:10] == ["0", "0"], "steam_initialised gives 0 after a failed start-up")
        os.remove(appid)

        # Id -480: no file; the log shows the magnitude.
        out, log = run(runner, build("steam_neg"), work, "neg")
        check(not os.path.exists(appid), "id -480 writes no steam_appid.txt")
        check(in_order(log, ["Steam being initialised with appId 480\n"] + FAILED_START),
              "id -480 logs 480 and the failed start-up")

        # The in-memory back end.
        cloud = os.path.join(work, "cloud")
        os.mkdir(cloud)
        out, log = run(runner, build("steam_fake"), work, "fake", {"RUNNER_STEAM_FAKE": cloud})
        lines = out.split("\n")
        check(lines[:13] == ["1", "0", "1", "1", "1", "1", "1", "2", "1", "0", "1", "ab", "0"],
              "the fake game's answers (got %r)" % lines[:13])
        check(log.count("StoreStats called\n") == 1, "three achievements in one step store once")
        check(in_order(log, ["LoadSteamLib and _steamInit both ok\n", "Received stats and achievements from Steam\n",
                             "found leaderboard: Scores\n", "Sending queued LB get: Scores, ",
                             "Sending queued LB post: Scores, 10 \n", "Steam_Shutdown\n"]),
              "the fake game's Steam log")
        events = [json.loads(line) for line in lines if line.startswith("{")]
        uploads = [e for e in events if e.get("event_type") == "leaderboard_upload"]
        downloads = [e for e in events if e.get("event_type") == "leaderboard_download"]
        check(uploads == [{"event_type": "leaderboard_upload", "lb_name": "Scores", "success": 1, "updated": 1,
                           "post_id": 1, "score": 10}], "the upload event (got %r)" % uploads)
        check(len(downloads) == 1, "one download event (got %r)" % downloads)
        if downloads:
            d = downloads[0]
            check(d["status"] == 0 and d["num_entries"] == 2 and d["lb_name"] == "Scores",
                  "the download event's numbers (got %r)" % d)
            entries = json.loads(d["entries"])["entries"]
            check(entries == [{"name": "Ann \"the\" Best", "score": 500, "rank": 1},
                              {"name": "Bob\\B", "score": 300, "rank": 2, "data": "AQIDBAUAAAA="}],
                  "the entries text parses to the board (got %r)" % entries)
        check(read(os.path.join(cloud, "c.txt")) == "ab", "the cloud file is in the fake's folder")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all Steam runner checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
