// The tests serve their pages with the server `./run.sh --web` uses.
export { serveFolders } from '../../../web/serve.mjs';
