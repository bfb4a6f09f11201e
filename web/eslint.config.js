// Lint for the web UI: the recommended JavaScript and TypeScript rules, and the
// rules of React hooks for the UI's own code. `npm run lint` fails on any warning.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import { defineConfig, globalIgnores } from 'eslint/config';

export default defineConfig([
  globalIgnores(['dist/', 'test-output/']),
  {
    files: ['**/*.{js,mjs,ts,tsx}'],
    extends: [js.configs.recommended],
  },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [tseslint.configs.recommended],
    rules: {
      // The compiler's noUnusedParameters convention: a leading underscore marks a parameter kept for its position.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    extends: [reactHooks.configs.flat.recommended],
    languageOptions: { globals: globals.browser },
  },
  {
    // The desktop shell's bridge script, linted from the repository root (see the lint
    // script): a classic script the shell injects into the page before any module runs.
    files: ['src/shell/ipc_bridge.js'],
    languageOptions: { sourceType: 'script', globals: globals.browser },
  },
  {
    // Build scripts, configuration and the browser tests run under Node.
    files: ['scripts/**/*.mjs', 'e2e/**/*.ts', '*.config.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
]);
