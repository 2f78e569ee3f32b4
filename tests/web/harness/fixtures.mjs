// Files the page's tests make for themselves: web/tests/fixtures.js, which
// the Node tests of the core share.
import { createRequire } from 'node:module';

export const { archiveOf, archiveOfNames } = createRequire(import.meta.url)('../../../web/tests/fixtures.js');
