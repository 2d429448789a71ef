#!/usr/bin/env python3
"""The shake rattle of the real Linux program, heard through a sound server
of the test's own, and the program without one.

    sound_e2e.py PATH/TO/twindial PATH/TO/libheap_probe.so

Each run copies the program into a folder of its own, with a previous
snapshot in current_save that no case may touch (harness/cases/sound.py,
which the Wine sound suite runs too). The sound cases record the
null sink's monitor while Backspace is pressed and measure the recording
against shake.wav as the program's mixer brings it to the device rate
(nearest sample): the gain of every shake on each channel by least squares,
what the gains leave unexplained (misfit), the rate, where it starts, how
shakes overlap and what happens where their sum leaves the 16-bit range.
Another sound device that comes and goes must leave the rattle playing.
After the sound server dies, hundreds of shakes must start no voice and
keep nothing: the program's heap (read through heap_probe, loaded into it)
and its resident memory stay where they were.
Prints "PASS name" or "FAIL name: why" per case, "INFO" lines with the
measured figures, and "N passed, M failed"; non-zero status on failure.
"""
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import numpy as np  # noqa: E402

from harness import runner, soundcheck as sc, x11  # noqa: E402
from harness.cases.sound import GAIN_TOLERANCE, RECORDINGS, Toy, record_shakes, server_dies  # noqa: E402
from harness.outcomes import check, poll  # noqa: E402
from harness.soundserver import SoundServer  # noqa: E402

WATCHDOG_S = 300
# SDL asks the server for a 23 ms buffer, which runs dry now and then on a
# busy two-core machine; the server then plays silence in the gap and the
# recording is cut apart. A longer buffer, set for the client library, keeps
# it whole: what the program plays is the same, only later. With four busy
# processes beside the test, 100 ms ran out in 3 of 5 recordings, 250 ms in
# none of 6.
SERVER_BUFFER = {"PULSE_LATENCY_MSEC": "250"}


class HeapProbe:
    """Reads the bytes a program holds on the heap, through heap_probe.c loaded into it."""

    def __init__(self, library, folder):
        self.library, self.file = library, os.path.join(folder, "heap")

    def env(self):
        return {"LD_PRELOAD": self.library, "TWINDIAL_HEAP_PROBE": self.file}

    def read(self):
        open(self.file + ".ask", "w").close()
        check(poll(lambda: not os.path.exists(self.file + ".ask") and os.path.exists(self.file), 5),
              "the heap probe did not answer")
        with open(self.file) as f:
            in_use = int(f.read())
        os.remove(self.file)
        return in_use


class Cases:
    def __init__(self, session, exe, heap_probe):
        self.session, self.exe, self.heap_probe = session, exe, heap_probe
        self.rattle = sc.Rattle()

    def heard(self, server, times, seconds_after, before=None):
        """Records the program's shakes at `times` (seconds); (frames, ref, onsets, stderr).
        `before` is called once the program runs, before the recording.

        A recording in which the server ran out of a stream's sound measures
        the machine, not the program: that one is made again, and only a
        stream that runs out every time fails."""
        frames, stderr = record_shakes(
            server, lambda: Toy(self.session, self.exe, dict(server.client_env(), **SERVER_BUFFER)), times,
            seconds_after, "Linux", before=before and (lambda toy: before()))
        check(not server.dropouts, f"the sound server ran out of the program's sound in all {RECORDINGS} recordings")
        ref = self.rattle.nearest(server.rate)
        mono = frames.mean(axis=1)
        check(np.any(frames != 0), "nothing was heard")
        # Two shakes are at least one pass (1/60 s) apart.
        onsets = sc.find_voices(mono, ref, len(times), server.rate // 60)
        return frames, ref, onsets, stderr

    def rattle_whole_full_level_centred_own_rate_overlapping(self):
        """Shakes at 0, 0.4 and 2.0 s: the first two overlap, the third reuses a finished play."""
        with SoundServer() as server:
            rate = server.rate
            frames, ref, onsets, stderr = self.heard(server, (0.0, 0.4, 2.0), 1.5)
        check(stderr == "", f"the program wrote to standard error: {stderr[-300:]}")
        check(len(onsets) == 3, f"{len(onsets)} shakes heard, not 3")
        fits = sc.channel_fits(frames, ref, onsets)
        gains = np.array([f.gains for f in fits])  # [channel][shake]
        misfit = max(f.misfit for f in fits)
        first, last = np.nonzero(frames.any(axis=1))[0][[0, -1]]
        lead = int(np.nonzero(ref)[0][0])  # silent frames at the start of the sample
        print(f"INFO Linux: gains left {[f'{g:.4f}' for g in gains[0]]} right {[f'{g:.4f}' for g in gains[1]]}, "
              f"misfit {misfit:.2e}, shakes at {[round((o - onsets[0]) / rate, 3) for o in onsets]} s", flush=True)

        # At its own rate: the third shake, alone, matches the rattle best unchanged.
        factor, score = sc.rate_factor(frames[:, 0], self.rattle, rate, onsets[2])
        print(f"INFO Linux: rate factor {factor:.4f} (match {score:.3f})", flush=True)
        check(abs(factor - 1) < 0.005, f"played at {factor:.4f} times the sample's rate")

        # Centred: both channels carry the same.
        differ = int(np.count_nonzero(frames[:, 0] != frames[:, 1]))
        check(differ == 0 and np.all(np.abs(gains[0] - gains[1]) <= GAIN_TOLERANCE),
              f"the channels differ in {differ} frames; gains {np.round(gains, 4).tolist()}")

        # At full level: the third shake, alone, exactly the rattle.
        alone = sc.channel_fits(frames[onsets[2]:], ref, [0])
        check(all(abs(f.gains[0] - 1) <= GAIN_TOLERANCE and f.misfit <= GAIN_TOLERANCE for f in alone),
              f"the third shake plays at gains {[round(f.gains[0], 4) for f in alone]}, "
              f"misfit {max(f.misfit for f in alone):.4f}")

        # Overlapping: the first shake goes on, at full level, after the second starts.
        gap = onsets[1] - onsets[0]
        after = sc.Fit(frames[onsets[1]:onsets[0] + len(ref), 0], ref, [-gap, 0])
        check(abs(after.gains[0] - 1) <= GAIN_TOLERANCE,
              f"after the second shake the first plays at gain {after.gains[0]:.3f}: cut off")

        # From its first sample: nothing before the first play's first sound,
        # which comes exactly where the aligned reference has it.
        check(first == onsets[0] + lead,
              f"the first sound is at frame {first}, the aligned rattle starts at {onsets[0] + lead}")
        check(np.all(np.abs(gains - 1) <= GAIN_TOLERANCE) and misfit <= GAIN_TOLERANCE,
              f"gains {np.round(gains, 4).tolist()}, misfit {misfit:.4f}")

        pair = frames[:onsets[2]].any(axis=1).nonzero()[0]
        span = (pair[-1] - pair[0] + 1) / rate
        want = (gap + int(np.nonzero(ref)[0][-1]) - lead + 1) / rate
        print(f"INFO Linux: two shakes {gap / rate:.3f} s apart: {(gap + len(ref)) / rate:.3f} s from the first "
              f"one's start to the second one's end, sound heard for {span:.3f} s", flush=True)
        check(abs(span - want) <= 4 / rate, f"two shakes sound for {span:.3f} s, not {want:.3f} s")
        check(last < len(frames) - 1, "the recording ended before the last shake did")

    def overlapping_shakes_saturate_never_wrap(self):
        """Six shakes 0.1 s apart add up past the 16-bit range: held at the ends, never wrapped."""
        times = tuple(0.1 * k for k in range(6))
        with SoundServer() as server:
            frames, ref, onsets, _ = self.heard(server, times, 1.5)
        check(len(onsets) == len(times), f"{len(onsets)} shakes heard, not {len(times)}")
        total = sum(sc.placed(ref, o, len(frames)) for o in onsets)  # the plays' exact sum, before any limit
        over, under = total > sc.FULL_SCALE, total < -sc.FULL_SCALE - 1
        got = frames[:, 0]
        # Measured where the sum stays well inside the range.
        for c in range(frames.shape[1]):
            f = sc.Fit(frames[:, c], ref, onsets, where=np.abs(total) < 30000)
            check(np.all(np.abs(f.gains - 1) <= GAIN_TOLERANCE) and f.misfit <= GAIN_TOLERANCE,
                  f"gains {np.round(f.gains, 4).tolist()}, misfit {f.misfit:.4f}")
        print(f"INFO Linux: {int(over.sum() + under.sum())} frames of six overlapping shakes beyond 16 bits",
              flush=True)
        check(over.any() or under.any(), "the overlapping shakes never left the 16-bit range: nothing tested")
        wrapped = int(np.count_nonzero((over & (got < 0)) | (under & (got > 0))))
        check(wrapped == 0, f"{wrapped} of {int(over.sum() + under.sum())} frames beyond the range wrapped round "
                            "to the other sign")
        check(np.all(got[over] == sc.FULL_SCALE) and np.all(got[under] == -sc.FULL_SCALE - 1),
              "the sum beyond the range is not held at its end")

    def another_device_gone_toy_plays_on(self):
        """A sound device the program does not play on comes and goes while it runs (a headset plugged
        in and pulled out): its shakes are heard all the same. The program learns of the device at its
        next pump; its shakes go on for two seconds after the device went, every one heard."""
        times = (0.0, 1.0, 2.0)
        with SoundServer(module_loading=True) as server:
            frames, ref, onsets, stderr = self.heard(server, times, 1.5, before=server.another_sink_comes_and_goes)
        check(stderr == "", f"the program wrote to standard error: {stderr[-300:]}")
        check(len(onsets) == len(times), f"{len(onsets)} of {len(times)} shakes heard after another device went")
        for fit in sc.channel_fits(frames, ref, onsets):
            check(np.all(np.abs(fit.gains - 1) <= GAIN_TOLERANCE), f"shakes played at gains {np.round(fit.gains, 4)}")

    def server_dies_while_running(self):
        with SoundServer() as server:
            probe = HeapProbe(self.heap_probe, server.folder)
            env = dict(server.client_env(), **SERVER_BUFFER, **probe.env())
            server_dies(Toy(self.session, self.exe, env), server, probe, "Linux")

    def silent_without_server(self):
        """No sound server anywhere: the toy runs, wipes and prints nothing, at start or on a shake."""
        folder = tempfile.mkdtemp(prefix="twindial-no-sound-")
        # Where a server would be found, there is none; a client that may
        # start a server of its own (PulseAudio's autospawn) does not.
        config = os.path.join(folder, "client.conf")
        with open(config, "w") as f:
            f.write("autospawn = no\n")
        nowhere = {"XDG_RUNTIME_DIR": folder, "PULSE_RUNTIME_PATH": folder, "PULSE_CLIENTCONFIG": config}
        setups = [
            ("nothing configured", nowhere),
            ("PULSE_SERVER names no socket", {**nowhere, "PULSE_SERVER": "unix:" + os.path.join(folder, "gone")}),
        ]
        try:
            for name, env in setups:
                toy = Toy(self.session, self.exe, env)
                try:
                    toy.shake_wipes()
                    time.sleep(0.5)
                    toy.no_box()
                    toy.closes()
                    err = toy.prog.stderr_text()
                    check(err == "", f"{name}: the program wrote to standard error: {err[-400:]!r}")
                finally:
                    toy.close()
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def cases(self):
        return [
            ("rattle_whole_full_level_centred_own_rate_overlapping",
             self.rattle_whole_full_level_centred_own_rate_overlapping),
            ("overlapping_shakes_saturate_never_wrap", self.overlapping_shakes_saturate_never_wrap),
            ("another_sound_device_gone_toy_plays_on", self.another_device_gone_toy_plays_on),
            ("sound_server_dies_toy_goes_on", self.server_dies_while_running),
            ("no_sound_server_silent_and_quiet", self.silent_without_server),
        ]


def body(run, exe, heap_probe):
    with x11.XSession() as session:
        # The program finds only the sound server a case gives it.
        for name in ("PULSE_SERVER", "PULSE_CLIENTCONFIG", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"):
            session.env.pop(name, None)
        run.cases(Cases(session, exe, heap_probe).cases())


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: sound_e2e.py PATH/TO/twindial PATH/TO/libheap_probe.so")
    exe, heap_probe = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    sys.exit(runner.main(lambda run: body(run, exe, heap_probe), WATCHDOG_S,
                         x11.TOOLS + ("pulseaudio", "pactl", "parec")))
