// A static file server on 127.0.0.1, for `./run.sh --web` and the browser
// tests: each URL prefix maps to a folder, a folder's address serves its
// index.html, and files go out with the type a browser needs to run them
// (ES modules and WebAssembly are refused under a wrong one).
//   node web/serve.mjs FOLDER [PORT]   prints the address, serves until killed
import { createServer } from 'node:http';
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { argv } from 'node:process';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.gif': 'image/gif',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
};

// mounts: { '/prefix/': '/folder', ... }; the longest matching prefix wins.
// Resolves to { url, requests, close() } once listening on port (0: any
// free one); requests lists every address asked for, in order.
export async function serveFolders(mounts, port = 0) {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const requests = [];
  const server = createServer(async (request, response) => {
    requests.push(request.url);
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const prefix = prefixes.find((p) => path.startsWith(p));
    // A path that climbs out of its folder is no file of the test's.
    const relative = prefix === undefined ? null : normalize(path.slice(prefix.length));
    if (relative === null || relative.startsWith('..') || relative.split(sep).includes('..')) {
      response.writeHead(404).end();
      return;
    }
    const file = join(mounts[prefix], relative.endsWith(sep) || relative === '.' ? join(relative, 'index.html') : relative);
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
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

if (argv[1] && resolve(argv[1]) === fileURLToPath(import.meta.url)) {
  const [folder, port = '8080'] = argv.slice(2);
  if (!folder) {
    console.error('usage: node serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  const { url } = await serveFolders({ '/': resolve(folder) }, Number(port));
  console.log(`Kelvandor: ${url}/  (Ctrl+C stops it)`);
}
