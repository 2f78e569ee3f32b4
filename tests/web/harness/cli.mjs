// The command line as the page's tests hold the page against it: in a
// Japanese locale (the page speaks Japanese), run in the folder of the file
// it reads and naming that file without its folder, as the page names a
// chosen file, so a message's details name it alike.
import { spawnSync } from 'node:child_process';
import { basename, dirname } from 'node:path';

const japanese = { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' };

export function cliOn(file, command, ...args) {
  return spawnSync(process.env.KELVANDOR_CLI, [command, basename(file), ...args],
                   { cwd: dirname(file), encoding: 'utf8', env: japanese, maxBuffer: 1 << 28 });
}
