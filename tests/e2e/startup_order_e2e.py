#!/usr/bin/env python3
"""The runner executable's start-up while the sound device opens beside the
window and the graphics device: a sound played by the very first code still
plays, a device that cannot be opened still says so in one line, a game that
stops before its sounds are prepared still ends with its own code and line,
and OpenAL's back ends are only put in an order when nobody chose them."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60
AUDIO_OFF = "Audio is off: no sound device could be opened"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def run(runner, args, cwd, env):
    try:
        result = subprocess.run([runner] + args, cwd=cwd, capture_output=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return None, "", "timed out after %d s" % TIMEOUT
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def build_game(args, work):
    """One room whose code plays a tone first; the tone is the e2e suite's."""
    description = {
        "header": {"name": "SoundFirst"},
        "options": {"new_audio": True},
        "sounds": [{"name": "snd_tone", "data": "tone.wav", "volume": 1.0}],
        "rooms": [{"name": "rm_first", "creation_code": "rm_first_code"}],
        "code_file": os.path.join(args.data, "sound_first.asm"),
    }
    shutil.copy(os.path.join(args.sounds, "tone.wav"), work)
    source = os.path.join(work, "sound_first.json")
    with open(source, "w") as f:
        json.dump(description, f)
    target = os.path.join(work, "sound_first.win")
    subprocess.run([args.build_image, source, "-o", target], check=True, timeout=TIMEOUT)
    return target


def clean_env(work, **extra):
    """No OpenAL choice of the caller's, and settings files only where a case
    puts them."""
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CONFIG_DIRS=os.path.join(work, "xdg"))
    for name in ("ALSOFT_DRIVERS", "ALSOFT_CONF", "ALSOFT_LOGLEVEL", "JACK_DEFAULT_SERVER"):
        env.pop(name, None)
    env.update(extra)
    return env


def system_chooses_backends():
    """The machine's own settings file names the back ends, or a JACK server
    runs: the runner then leaves the order alone whatever a case does."""
    try:
        with open("/etc/openal/alsoft.conf", encoding="utf-8", errors="replace") as f:
            section = "general"
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line.startswith("["):
                    section = line[1:line.find("]")].strip()
                elif section == "general" and line.split("=", 1)[0].strip() == "drivers":
                    return True
    except OSError:
        pass
    suffix = "_%d_0" % os.getuid()
    return (os.path.exists("/dev/shm/jack-%d" % os.getuid()) or
            any(n.startswith("jack_") and n.endswith(suffix) for n in os.listdir("/dev/shm")))


def check_sound_first(args, work, game):
    """The device opened on its own thread is there for the first sound."""
    out = os.path.join(work, "first.txt")
    env = clean_env(work, ALSOFT_DRIVERS="null")
    code, stdout, stderr = run(args.runner, ["-headless", "-output", out, "-game", game], work, env)
    check(code == 0, "the sound-first game exits with 0 (got %s; %s)" % (code, stderr))
    check(read(out).splitlines() == ["1", "null"],
          "the first sound plays and the user's ALSOFT_DRIVERS stays (got %r)" % read(out))
    check(stderr == "", "nothing on standard error with a device (got %r)" % stderr)


def check_no_device(args, work, game):
    """A device that cannot be opened: one line, the game runs silently."""
    out = os.path.join(work, "none.txt")
    env = clean_env(work, ALSOFT_DRIVERS="alsa", ALSA_CONFIG_PATH=os.path.join(work, "no-such-alsa.conf"))
    code, stdout, stderr = run(args.runner, ["-headless", "-output", out, "-game", game], work, env)
    check(code == 0, "the game without a device exits with 0 (got %s; %s)" % (code, stderr))
    check(read(out).splitlines() == ["0", "alsa"], "without a device the sound is not playing (got %r)" % read(out))
    check(stderr.splitlines() == [AUDIO_OFF], "one line about audio (got %r)" % stderr)
    # -noaudio opens nothing, so nothing is said and no order is chosen.
    out = os.path.join(work, "noaudio.txt")
    code, stdout, stderr = run(args.runner, ["-headless", "-noaudio", "-output", out, "-game", game], work,
                               clean_env(work))
    check(code == 0, "the -noaudio game exits with 0 (got %s; %s)" % (code, stderr))
    check(read(out).splitlines() == ["0", ""], "-noaudio plays nothing and sets nothing (got %r)" % read(out))
    check(stderr == "", "-noaudio says nothing (got %r)" % stderr)


def check_stopped_before_sounds(args, work, game):
    """Games that end before their sounds are prepared end as they did."""
    damaged = os.path.join(work, "damaged.win")
    with open(game, "rb") as f:
        image = f.read()
    with open(damaged, "wb") as f:
        f.write(image + b"\0")
    env = clean_env(work, ALSOFT_DRIVERS="alsa", ALSA_CONFIG_PATH=os.path.join(work, "no-such-alsa.conf"))
    code, stdout, stderr = run(args.runner, ["-headless", "-game", damaged], work, env)
    check(code == 1, "a damaged image exits with 1 (got %s; %s)" % (code, stderr))
    check(stderr.splitlines() == ["The data image %s is damaged: the length word does not match the size" % damaged],
          "a damaged image leaves its one line (got %r)" % stderr)
    # The window fails after the device started opening: the device is
    # closed with the rest and the window's failure is the only line.
    env = clean_env(work, ALSOFT_DRIVERS="null")
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    code, stdout, stderr = run(args.runner, ["-game", game], work, env)
    check(code == 255, "no display for a window exits with 255 (got %s; %s)" % (code, stderr))
    check(stderr.splitlines() ==
          ["Failed to create the main window: no display to open a window on (set DISPLAY, or run with -headless)"],
          "the window's failure is the one line (got %r)" % stderr)
    # A display named with no server behind it: the line names the display
    # and gives the video system's own reason.
    env["DISPLAY"] = ":%d" % free_display_number()
    code, stdout, stderr = run(args.runner, ["-game", game], work, env)
    check(code == 255, "a display with no server exits with 255 (got %s; %s)" % (code, stderr))
    # (The display server libraries SDL tries may add lines of their own.)
    lines = [line for line in stderr.splitlines() if line.startswith("Failed")]
    prefix = "Failed to create the main window: the display %s could not be opened: " % env["DISPLAY"]
    check(len(lines) == 1 and lines[0].startswith(prefix) and lines[0].endswith(" (is its X server running?)") and
          len(lines[0]) > len(prefix) + len(" (is its X server running?)"),
          "a display with no server: one failure line with the display and a reason (got %r)" % stderr)


def free_display_number():
    """A display number with no X server: neither a lock file nor a socket."""
    for number in range(90, 200):
        if not os.path.exists("/tmp/.X%d-lock" % number) and not os.path.exists("/tmp/.X11-unix/X%d" % number):
            return number
    return 199


def check_backend_order(args, work, game):
    """With nothing chosen the sound servers go before JACK; a choice in the
    environment or in a settings file is left as it is."""
    def drivers(env):
        out = os.path.join(work, "order.txt")
        if os.path.exists(out):
            os.remove(out)
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out, "-game", game], work, env)
        check(code == 0, "the back-end order game exits with 0 (got %s; %s)" % (code, stderr))
        check(stderr in ("", AUDIO_OFF + "\n"), "nothing but the audio line on standard error (got %r)" % stderr)
        return read(out).splitlines()

    if not system_chooses_backends():
        got = drivers(clean_env(work))
        check(got[1:] == ["pulse,alsa,"], "nothing chosen: the sound servers first (got %r)" % got)
        config = os.path.join(work, "home", ".config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "alsoft.conf"), "w") as f:
            f.write("[general]\n#drivers = null\n[alsa]\ndrivers = null\n")
        got = drivers(clean_env(work))
        check(got[1:] == ["pulse,alsa,"], "a commented or other section's drivers key chooses nothing (got %r)" % got)
        os.remove(os.path.join(config, "alsoft.conf"))
    else:
        print("skipped: this machine's OpenAL settings or JACK server already choose the back ends")

    # Chosen in a settings file (outside any section, which is [general]):
    # OpenAL takes the null back end, so the sound plays.
    rc = os.path.join(work, "home", ".alsoftrc")
    with open(rc, "w") as f:
        f.write("# chosen by the user\ndrivers = null\n")
    check(drivers(clean_env(work)) == ["1", ""], "a settings file's drivers are left to OpenAL")
    os.remove(rc)
    named = os.path.join(work, "named.conf")
    with open(named, "w") as f:
        f.write("[general]\n  drivers = null  # only this\n")
    check(drivers(clean_env(work, ALSOFT_CONF=named)) == ["1", ""], "the ALSOFT_CONF file's drivers are left to OpenAL")
    jack = os.path.join(work, "xdg")
    os.makedirs(jack, exist_ok=True)
    with open(os.path.join(jack, "alsoft.conf"), "w") as f:
        f.write("[jack]\nspawn-server = false\n")
    check(drivers(clean_env(work))[1:] == [""], "a settings file with JACK's spawn-server keeps OpenAL's order")
    os.remove(os.path.join(jack, "alsoft.conf"))
    check(drivers(clean_env(work, JACK_DEFAULT_SERVER="no-such-server"))[1:] == [""],
          "a JACK server named keeps OpenAL's order")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--sounds", required=True)
    args = parser.parse_args()
    checks = [check_sound_first, check_no_device, check_stopped_before_sounds, check_backend_order]
    for each in checks:
        with tempfile.TemporaryDirectory() as work:
            each(args, work, build_game(args, work))
    print("%d checks, %d failures" % (len(checks), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
