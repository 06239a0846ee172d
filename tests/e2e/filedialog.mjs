// Answers the window's GTK file dialog the way a user would: the dialog gets
// the keyboard, the file's full path is typed into its name field, Return.
// Needs xdotool and the DISPLAY of the window under test.
import { execFileSync } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { stateLimit, waitLimit } from "./webdriver.mjs";

function visibleWindows(env) {
  try {
    return new Set(execFileSync("xdotool", ["search", "--onlyvisible", "--name", "."], { env, encoding: "utf8" }).split("\n").filter(Boolean));
  } catch {
    return new Set(); // no window matches
  }
}

// The visible windows now, to tell a dialog that opens later from them.
export const windowsNow = (env = process.env) => visibleWindows(env);

// Waits for a window that was not among `before`, then types `file` into it.
export async function answerFileDialog(before, file, env = process.env, timeoutMs = 20000) {
  const end = Date.now() + stateLimit(timeoutMs);
  for (;;) {
    const fresh = [...visibleWindows(env)].filter((id) => !before.has(id));
    if (fresh.length > 0) {
      const dialog = fresh[fresh.length - 1];
      // the dialog lays itself out before it takes keys
      await sleep(waitLimit(700));
      execFileSync("xdotool", ["windowfocus", "--sync", dialog], { env });
      execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+a"], { env });
      execFileSync("xdotool", ["type", "--delay", "15", file], { env });
      execFileSync("xdotool", ["key", "Return"], { env });
      return;
    }
    if (Date.now() > end) throw new Error("no file dialog appeared");
    await sleep(150);
  }
}
