// A static file server on 127.0.0.1 for browser tests: each URL prefix
// maps to a folder, files are served with the type a browser needs to run
// them (ES modules and WebAssembly are refused under a wrong one).
import { createServer } from 'node:http';
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.gif': 'image/gif',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
};

// mounts: { '/prefix/': '/folder', ... }; the longest matching prefix wins.
// Resolves to { url, close() } once listening on a free port.
export async function serveFolders(mounts) {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const prefix = prefixes.find((p) => path.startsWith(p));
    // A path that climbs out of its folder is no file of the test's.
    const relative = prefix === undefined ? null : normalize(path.slice(prefix.length));
    if (relative === null || relative.startsWith('..') || relative.split(sep).includes('..')) {
      response.writeHead(404).end();
      return;
    }
    const file = join(mounts[prefix], relative);
    try {
      if (!(await stat(file)).isFile()) throw new Error('not a file');
    } catch {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    createReadStream(file).pipe(response);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
