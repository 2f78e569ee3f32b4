// Files the page's tests make for themselves: fixtures.cjs, which the
// core's tests in Node share.
import { createRequire } from 'node:module';

export const { archiveOf, archiveOfNames } = createRequire(import.meta.url)('./fixtures.cjs');
