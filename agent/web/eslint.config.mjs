import js from '@eslint/js';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    // Node scripts, whose page.evaluate callbacks run in the browser: both sets of globals apply,
    // and undefined names are caught by the runs themselves.
    files: ['**/*.mjs'],
    rules: { 'no-undef': 'off' },
  },
);
