export { TemplateDialog, type TemplateDialogProps } from './TemplateDialog';
