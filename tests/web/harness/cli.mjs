// The command line as the page's tests hold the page against it: in a
// Japanese locale (the page speaks Japanese). A message names the file in
// full, which the page knows only by its name: its stderr names it so.
import { spawnSync } from 'node:child_process';
import { basename } from 'node:path';

const japanese = { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' };

export function cliOn(file, command, ...args) {
  const run = spawnSync(process.env.KELVANDOR_CLI, [command, file, ...args],
                        { encoding: 'utf8', env: japanese, maxBuffer: 1 << 28 });
  return { ...run, stderr: run.stderr.replaceAll(`"${file}"`, `"${basename(file)}"`) };
}
