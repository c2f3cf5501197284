// Style sheets are imported for the bundler, which emits them as one file beside the script.
declare module '*.css';
