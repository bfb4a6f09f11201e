/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** The hub service's API origin for a deployment; unset in development builds. */
  readonly VITE_BRASSMOOR_API_BASE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
